#!/usr/bin/env python3
"""Prints one benchmark line: the median of side-by-side ratios (given in thousandths) against
its goal, with the smallest and largest ratio.

  ratio_report.py LABEL GOAL RATIO_IN_THOUSANDTHS...
"""
import statistics
import sys

label, goal = sys.argv[1], float(sys.argv[2])
r = sorted(int(x) / 1000 for x in sys.argv[3:])
med = statistics.median(r)
print(f"{label:<48} {med:7.2f}x  goal <= {goal:<4g} {'ok ' if med <= goal else 'MISS'}"
      f"  [{r[0]:.2f}..{r[-1]:.2f}]")
