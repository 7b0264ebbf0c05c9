# Compares a report's compact and pretty texts for the report tests. argv[1]: the compact
# text, argv[2]: the pretty one. Both are read keeping every key in its order (pairs, not
# dicts, so a repeated or moved key shows); the compact one is then laid out again by
# json.dumps(indent=2, ensure_ascii=False) and compared with the pretty text.
import json
import sys

compact = open(sys.argv[1], encoding="utf-8").read()
pretty = open(sys.argv[2], encoding="utf-8").read()
ordered_compact = json.loads(compact, object_pairs_hook=list)
ordered_pretty = json.loads(pretty, object_pairs_hook=list)
if ordered_compact != ordered_pretty:
    print("the values or the key order differ")
    sys.exit(0)
laid_out = json.dumps(json.loads(compact), indent=2, ensure_ascii=False)
print("same values and key order; " + ("same layout" if laid_out == pretty else "another layout"))
