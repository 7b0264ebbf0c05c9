"""The report lines of the Python check scripts run by the GoogleTest suites: one line per
check, "ok <name>" or "FAIL <name>: <detail>", and the exit status that says whether any
check failed."""
import sys

failures = 0


def report(name, ok, detail=""):
    global failures
    if ok:
        print(f"ok {name}")
    else:
        failures += 1
        print(f"FAIL {name}: {detail}")


def exit_with_status():
    sys.exit(1 if failures else 0)
