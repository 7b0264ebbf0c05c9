import { createSignal, For, Show } from "solid-js";
import { ChevronDown, ChevronRight, CircleCheck, LockOpen, TriangleAlert } from "lucide-solid";
import type { CertificateInfo, HttpExecutionResult } from "../gen/commands";
import { Pill } from "../ui/Pill";
import { expiryPill } from "./expiry";

function CertificateCard(props: { cert: CertificateInfo; depth: number; open: boolean }) {
  const [open, setOpen] = createSignal(props.open);
  const pill = () => expiryPill(props.cert);
  const position = () => (props.cert.position === "leaf" ? "Leaf" : props.cert.position === "root" ? "Root" : "Intermediate");
  const row = (label: string, value: string, mono = false) => (
    <div class="grid grid-cols-[120px_1fr] gap-2 py-0.5">
      <span class="text-muted">{label}</span>
      <span class="break-all" classList={{ "font-mono": mono }}>{value || "—"}</span>
    </div>
  );
  return (
    <div class="relative" style={{ "margin-left": `${props.depth * 18}px` }} data-testid="certificate-card">
      <Show when={props.depth > 0}>
        <span class="absolute -left-3 -top-2 h-5 w-3 rounded-bl-md border-b border-l border-strong" />
      </Show>
      <div class="rounded-xl border border-subtle">
        <button class="flex w-full items-center gap-2 px-3 py-2 text-left" onClick={() => setOpen(!open())}>
          <Show when={open()} fallback={<ChevronRight size={14} />}>
            <ChevronDown size={14} />
          </Show>
          <Pill colour="neutral">{position()}</Pill>
          <span class="min-w-0 flex-1 truncate font-semibold">{props.cert.common_name}</span>
          <Show when={props.cert.source === "trust_store"}>
            <span class="text-muted">(from trust store)</span>
          </Show>
          <Pill colour={pill()[1]}>{pill()[0]}</Pill>
        </button>
        <Show when={open()}>
          <div class="border-t border-subtle px-3 py-2">
            {row("Subject", props.cert.subject)}
            {row("Issuer", props.cert.issuer)}
            {row("Valid from", props.cert.not_before, true)}
            {row("Valid until", props.cert.not_after, true)}
            <Show when={props.cert.subject_alt_names.length}>{row("SANs", props.cert.subject_alt_names.join(", "), true)}</Show>
            {row("Serial", props.cert.serial_number)}
            {row("SHA-256", props.cert.sha256_fingerprint, true)}
            {row("Public key", `${props.cert.public_key_algorithm}${props.cert.public_key_bits > 0 ? ` ${props.cert.public_key_bits} bits` : ""}`)}
            {row("Signature", props.cert.signature_algorithm)}
            {row("Flags", `${props.cert.is_ca ? "CA" : "End entity"}${props.cert.self_signed ? ", self-signed" : ""}`)}
          </div>
        </Show>
      </div>
    </div>
  );
}

export function TlsInspectionView(props: { result: HttpExecutionResult }) {
  const tls = () => props.result.tls;
  return (
    <Show
      when={tls()}
      fallback={
        <div class="flex items-center gap-2 text-md text-secondary" data-testid="tls-plain">
          <LockOpen size={15} />
          This request used plain HTTP — there is no TLS session to inspect.
        </div>
      }
    >
      {(t) => (
        <div class="space-y-3 text-sm" data-testid="tls-view">
          <div class="flex flex-wrap gap-1.5">
            <Show when={t().verified} fallback={<Pill colour="rose" testId="tls-verified"><TriangleAlert size={12} /> Not verified</Pill>}>
              <Pill colour="lime" testId="tls-verified"><CircleCheck size={12} /> Verified</Pill>
            </Show>
            <Pill colour={t().protocol_version === "TLSv1.3" ? "lime" : "yellow"}>{t().protocol_version}</Pill>
            <Pill colour="neutral">{t().cipher_suite}</Pill>
            <Show when={t().key_exchange_group}>
              <Pill colour="neutral">{t().key_exchange_group}</Pill>
            </Show>
            <Pill colour="neutral">ALPN {t().alpn ?? "none"}</Pill>
            <Pill colour="neutral">SNI {t().sni}</Pill>
            <Show when={t().client_cert_sent}>
              <Pill colour="blue">mTLS client cert sent</Pill>
            </Show>
          </div>
          <Show when={t().verification_error}>
            <div class="rounded-xl border border-error/40 p-3" data-testid="tls-verification-error">
              <div class="flex items-center gap-2 font-semibold">
                <TriangleAlert size={14} class="text-error" />
                Certificate check failed — accepted because "Allow insecure TLS" is on
              </div>
              <pre class="mt-1 whitespace-pre-wrap font-mono text-secondary">{t().verification_error}</pre>
            </div>
          </Show>
          <div class="font-semibold">Certificate chain</div>
          <div class="space-y-2">
            <For each={t().chain}>{(cert, i) => <CertificateCard cert={cert} depth={i()} open={i() === 0} />}</For>
          </div>
        </div>
      )}
    </Show>
  );
}
