"""The two routers of /stats: reads, and the test runs, which wait for the Terms of Use."""

from ...deps import TermsAccepted
from .._routing import family_router

router = family_router(prefix="/stats", tags=["stats"], dependencies=[TermsAccepted])
work = family_router(prefix="/stats", tags=["stats"], dependencies=[TermsAccepted])
