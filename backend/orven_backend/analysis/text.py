"""Text answers: sentiment (VADER's compound score, with its documented bands: at
least 0.05 positive, at most -0.05 negative, neutral between), keywords (scikit-learn
TF-IDF, ranked by how many answers use each term), topics (TF-IDF + NMF, answers the
topics explain poorly counted apart), and sentiment by period. Takes bounded lists of
texts (a seeded sample above the limit); never a table."""

from __future__ import annotations

import math
import re
import threading
import warnings
from typing import Any, Sequence

POSITIVE = 0.05
NEGATIVE = -0.05
KEYWORDS = 30
KEYWORD_CANDIDATES = 60
MIN_TOPIC_DOCS = 20
MAX_TOPICS = 8
TOPIC_KEYWORDS = 8
# An answer whose topic mixture reproduces less than this share of its TF-IDF vector
# (or that holds no term of the topics' vocabulary at all) fits no topic well.
TOPIC_FIT = 0.1

_analyzer: Any = None
_analyzer_lock = threading.Lock()


def analyzer_warm() -> bool:
    return _analyzer is not None


def _vader() -> Any:
    global _analyzer
    with _analyzer_lock:
        if _analyzer is None:
            # loads the sentiment lexicon when first used, not at start
            from vaderSentiment.vaderSentiment import SentimentIntensityAnalyzer

            _analyzer = SentimentIntensityAnalyzer()
        return _analyzer


def compound_scores(texts: Sequence[str]) -> list[float]:
    vader = _vader()
    return [float(vader.polarity_scores(t)["compound"]) for t in texts]


def band(compound: float) -> str:
    return "positive" if compound >= POSITIVE else "negative" if compound <= NEGATIVE \
        else "neutral"


def sentiment_summary(scores: Sequence[float], weights: Sequence[float] | None) -> dict[str, Any]:
    """Shares (fractions) of positive, neutral and negative answers and the mean
    compound score; weighted by `weights` when given."""
    n = len(scores)
    if not n:
        return {"weighted": weights is not None, "positive_pct": None, "neutral_pct": None,
                "negative_pct": None, "compound_mean": None, "count": 0}
    w = list(weights) if weights is not None else [1.0] * n
    total = math.fsum(w)
    share = {b: math.fsum(wi for wi, s in zip(w, scores, strict=True) if band(s) == b) / total
             for b in ("positive", "neutral", "negative")}
    mean = math.fsum(wi * s for wi, s in zip(w, scores, strict=True)) / total
    return {"weighted": weights is not None, "positive_pct": share["positive"],
            "neutral_pct": share["neutral"], "negative_pct": share["negative"],
            "compound_mean": mean, "count": n}


_TOKEN = r"(?u)\b[^\W\d_][^\W\d_]+\b"


def _terms(ngrams: int) -> Any:
    """Words (and, with 2, pairs of adjacent words) of a text, stop words left out.
    A pair is formed from words that stand next to each other in the text and are
    neither of them stop words, so no phrase is offered that nobody wrote."""

    from sklearn.feature_extraction.text import ENGLISH_STOP_WORDS

    word = re.compile(_TOKEN)
    clause_break = re.compile(r"[^\w\s']+")

    def keep(w: str) -> bool:
        return bool(word.fullmatch(w)) and w not in ENGLISH_STOP_WORDS

    def analyze(doc: str) -> list[str]:
        out: list[str] = []
        for clause in clause_break.split(doc.lower()):
            words = re.findall(r"\w+", clause)
            out += [w for w in words if keep(w)]
            if ngrams >= 2:
                out += [f"{a} {b}" for a, b in zip(words, words[1:], strict=False)
                        if keep(a) and keep(b)]
        return out

    return analyze


def _vectorizer(n_docs: int, ngrams: tuple[int, int]) -> Any:
    from sklearn.feature_extraction.text import TfidfVectorizer

    return TfidfVectorizer(analyzer=_terms(ngrams[1]), min_df=2 if n_docs >= 10 else 1,
                           max_df=0.95 if n_docs >= 20 else 1.0, max_features=20_000)


def keywords(texts: Sequence[str]) -> list[dict[str, Any]]:
    """The terms with the most TF-IDF weight over all answers, then ranked by how
    many answers use each (`doc_freq`); `score` is that count over the answers."""
    import numpy as np

    if not texts:
        return []
    try:
        matrix = _vectorizer(len(texts), (1, 2)).fit(texts)
    except ValueError:      # nothing but stop words or no words at all
        return []
    x = matrix.transform(texts)
    terms = matrix.get_feature_names_out()
    weight = np.asarray(x.sum(axis=0)).ravel()
    doc_freq = np.asarray((x > 0).sum(axis=0)).ravel()
    top = np.argsort(-weight, kind="stable")[:KEYWORD_CANDIDATES]
    ranked = sorted((int(i) for i in top),
                    key=lambda i: (-int(doc_freq[i]), -float(weight[i]), str(terms[i])))
    return [{"keyword": str(terms[i]), "score": int(doc_freq[i]) / len(texts),
             "doc_freq": int(doc_freq[i])} for i in ranked[:KEYWORDS]]


def topic_count(n_docs: int) -> int:
    return max(2, min(MAX_TOPICS, round(math.sqrt(n_docs / 20))))


def topics(texts: Sequence[str], seed: int = 0) -> dict[str, Any]:
    """Topics by NMF on the TF-IDF matrix. Each answer belongs to its heaviest topic,
    unless the topics reproduce too little of it: then it is an outlier."""
    import numpy as np
    from sklearn.decomposition import NMF

    n = len(texts)
    none: dict[str, Any] = {"topics": [], "topics_outlier_count": 0,
                            "topics_outlier_share": 0.0, "assignments": []}
    if n < MIN_TOPIC_DOCS:
        return {**none, "topics_notice": f"Topics need at least {MIN_TOPIC_DOCS} responses; "
                                         f"this column has {n}."}
    k = topic_count(n)
    try:
        vectorizer = _vectorizer(n, (1, 1))
        x = vectorizer.fit_transform(texts)
    except ValueError:
        return {**none, "topics_notice": "The responses hold too few distinct words to "
                                         "find topics."}
    if x.shape[1] < 2 * k:
        return {**none, "topics_notice": "The responses hold too few distinct words to "
                                         "find topics."}

    from sklearn.exceptions import ConvergenceWarning

    model = NMF(n_components=k, init="nndsvda", random_state=seed, max_iter=500)
    with warnings.catch_warnings():
        # Stopping at the iteration limit still gives usable topics; the fit of each
        # answer is judged below.
        warnings.simplefilter("ignore", ConvergenceWarning)
        w = model.fit_transform(x)
    h = model.components_
    terms = vectorizer.get_feature_names_out()
    # How much of each answer's vector its topic mixture reproduces: 1 - |x - wH|^2 / |x|^2.
    norm = np.asarray(x.multiply(x).sum(axis=1)).ravel()
    cross = np.asarray((x @ h.T)).reshape(n, k)
    explained = 2 * (cross * w).sum(axis=1) - ((w @ (h @ h.T)) * w).sum(axis=1)
    with np.errstate(divide="ignore", invalid="ignore"):
        fit = np.where(norm > 0, explained / norm, 0.0)
    assigned = np.argmax(w, axis=1)
    outlier = (w.max(axis=1) <= 0) | (fit < TOPIC_FIT)
    found: list[dict[str, Any]] = []
    for t in range(k):
        size = int(((assigned == t) & ~outlier).sum())
        if not size:
            continue
        order = np.argsort(-h[t], kind="stable")[:TOPIC_KEYWORDS]
        words = [str(terms[i]) for i in order if h[t][i] > 0]
        found.append({"topic_id": t, "label": " / ".join(words[:3]), "size": size,
                      "keywords": words})
    found.sort(key=lambda tp: (-tp["size"], tp["topic_id"]))
    outliers = int(outlier.sum())
    return {"topics": found, "topics_notice": None if found else
            "Topics could not be distinguished: try a larger dataset.",
            "topics_outlier_count": outliers, "topics_outlier_share": outliers / n,
            "assignments": [None if o else int(a) for a, o in zip(assigned, outlier, strict=True)]}


def trend(periods: Sequence[Any], scores: Sequence[float],
          weights: Sequence[float] | None) -> list[dict[str, Any]]:
    """Per period (in order): the mean compound score, the answers counted, and the
    positive and negative shares in percent; weighted when weights are given."""
    groups: dict[Any, list[int]] = {}
    for i, p in enumerate(periods):
        groups.setdefault(p, []).append(i)
    series = []
    for p in sorted(groups):
        idx = groups[p]
        part = sentiment_summary([scores[i] for i in idx],
                                 [weights[i] for i in idx] if weights is not None else None)
        series.append({"period": p.isoformat() if hasattr(p, "isoformat") else str(p),
                       "compound_mean": part["compound_mean"], "count": len(idx),
                       "positive_pct": 100.0 * part["positive_pct"],
                       "negative_pct": 100.0 * part["negative_pct"],
                       "weighted": weights is not None})
    return series
