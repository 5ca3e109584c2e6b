"""The two routers of /stats: reads, and the test runs, which wait for the Terms of Use."""

from fastapi import APIRouter

from ...deps import TermsAccepted

router = APIRouter(prefix="/stats", tags=["stats"], dependencies=[TermsAccepted])
work = APIRouter(prefix="/stats", tags=["stats"], dependencies=[TermsAccepted])
