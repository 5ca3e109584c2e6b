"""Standard populations for direct age standardisation.

US 2000 standard population, 19 age groups, as a standard million: National Cancer
Institute, SEER Program, "Standard Populations - 19 Age Groups" (Day JC, Population
Projections of the United States by Age, Sex, Race, and Hispanic Origin: 1995 to 2050,
U.S. Bureau of the Census, Current Population Reports P25-1130, 1996). Total 1,000,000."""

from __future__ import annotations

US_2000_SOURCE = ("NCI SEER, Standard Populations - 19 Age Groups: the 2000 U.S. standard "
                  "million (Census P25-1130).")

US_2000: tuple[tuple[str, int], ...] = (
    ("0", 13_818), ("1-4", 55_317), ("5-9", 72_533), ("10-14", 73_032), ("15-19", 72_169),
    ("20-24", 66_478), ("25-29", 64_529), ("30-34", 71_044), ("35-39", 80_762),
    ("40-44", 81_851), ("45-49", 72_118), ("50-54", 62_716), ("55-59", 48_454),
    ("60-64", 38_793), ("65-69", 34_264), ("70-74", 31_773), ("75-79", 26_999),
    ("80-84", 17_842), ("85+", 15_508),
)

STANDARDS = {"us2000": (US_2000, US_2000_SOURCE)}
