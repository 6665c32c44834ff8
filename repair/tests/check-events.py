#!/usr/bin/env python3
"""Checks a file of mendora4-cli's JSON Lines against the events' JSON Schema:
every line one event the schema accepts, the first a start, the last a summary.
Usage: check-events.py SCHEMA FILE. Exit 0 when it holds; 1 with the faults; 3
when python3-jsonschema is missing."""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed", file=sys.stderr)
    sys.exit(3)


def main():
    with open(sys.argv[1], encoding="utf-8") as schema_file:
        schema = json.load(schema_file)
    validator = jsonschema.Draft202012Validator(schema)
    with open(sys.argv[2], "rb") as events_file:
        lines = events_file.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    faults = []
    events = []
    for number, line in enumerate(lines, 1):
        try:
            event = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, json.JSONDecodeError) as error:
            faults.append(f"line {number}: not a JSON object in UTF-8: {error}")
            continue
        events.append(event)
        for error in validator.iter_errors(event):
            faults.append(f"line {number}: {error.message} ({line.decode('utf-8')})")
    if not events or events[0].get("event") != "start":
        faults.append("the first event is not start")
    if not events or events[-1].get("event") != "summary":
        faults.append("the last event is not summary")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
