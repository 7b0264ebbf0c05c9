# Fire times from python3-croniter for the cases on stdin: a JSON list of
# {"expr": five or six fields (seconds last), "tz": zone name, "start": Unix seconds,
# "count": n}. Prints one JSON list per case: Unix seconds, or {"error": text}.
import json
import sys
from datetime import datetime
from zoneinfo import ZoneInfo

from croniter import croniter

out = []
for case in json.load(sys.stdin):
    try:
        it = croniter(case["expr"], datetime.fromtimestamp(case["start"], ZoneInfo(case["tz"])))
        out.append([int(it.get_next(float)) for _ in range(case["count"])])
    except Exception as error:  # the case is reported, the others go on
        out.append({"error": str(error)})
json.dump(out, sys.stdout)
