// The two-way switch between inherited and own settings.

export function InheritSwitch(props: {
  inherit: boolean;
  inheritLabel: string;
  customLabel: string;
  disabled?: boolean;
  onChange: (inherit: boolean) => void;
}) {
  const choice = (inherit: boolean, label: string) => (
    <button
      class="rounded-lg px-3 py-1 text-md"
      classList={{ "bg-tertiary font-semibold text-primary": props.inherit === inherit, "text-secondary": props.inherit !== inherit }}
      aria-pressed={props.inherit === inherit}
      disabled={props.disabled}
      onClick={() => props.inherit !== inherit && props.onChange(inherit)}
    >
      {label}
    </button>
  );
  return (
    <div class="inline-flex rounded-control border border-button p-0.5" role="group" aria-label="Settings source" data-testid="inherit-switch">
      {choice(true, props.inheritLabel)}
      {choice(false, props.customLabel)}
    </div>
  );
}
