"""The model engine client against the stand-in engine over real loopback HTTP:
plain and streamed answers, the engine's own errors, an engine that is not running,
too slow or gone mid-answer, and cancellation."""

from __future__ import annotations

import threading

import pytest
from standin_engine import Script, StandinEngine

from orven_backend.engine import EngineCancelled, EngineClient, EngineFailed, EngineUnavailable, Timeouts

SHORT = Timeouts(connect_s=1.0, quick_s=0.5, embed_s=0.5, stream_idle_s=0.5, pull_idle_s=0.5)
# Long enough that only a cancellation, never the time-out, can end the wait.
PATIENT = Timeouts(connect_s=1.0, quick_s=60, embed_s=60, stream_idle_s=60, pull_idle_s=60)
MODEL = "qwen2.5:3b"


@pytest.fixture
def standin():
    with StandinEngine() as engine:
        yield engine


def client_for(engine: StandinEngine, timeouts: Timeouts = SHORT) -> EngineClient:
    return EngineClient(lambda: engine.port, timeouts)


def test_plain_answers(standin):
    standin.loaded = [{"name": MODEL, "size": 10, "size_vram": 5}]
    client = client_for(standin)
    assert client.version() == "0.0.0-standin"
    assert [m["name"] for m in client.tags()] == [MODEL]
    assert client.ps() == standin.loaded
    vectors = client.embed(MODEL, ["a b", "a b", "longer text"])
    assert vectors[0] == vectors[1] != vectors[2] and len(vectors) == 3
    assert standin.requests[-1].body == {"model": MODEL, "input": ["a b", "a b", "longer text"]}


@pytest.mark.parametrize("call,text_of", [
    (lambda c: c.generate(MODEL, "mean of 3 and 5?", system="Be brief."),
     lambda piece: piece["response"]),
    (lambda c: c.chat(MODEL, [{"role": "user", "content": "mean of 3 and 5?"}]),
     lambda piece: piece["message"]["content"]),
])
def test_streamed_answers_arrive_piece_by_piece(standin, call, text_of):
    standin.script("/api/generate", Script(line_delay_s=0.01))
    pieces = list(call(client_for(standin)))
    assert "".join(text_of(p) for p in pieces) == "The mean is 4."
    assert [p["done"] for p in pieces] == [False] * 4 + [True]
    sent = standin.requests[-1].body
    assert sent["model"] == MODEL and sent["stream"] is True


def test_pull_reports_progress_until_the_model_is_held(standin):
    client = client_for(standin)
    lines = list(client.pull("llama3.2:1b"))
    progress = [line["completed"] for line in lines if "completed" in line]
    assert progress == [1000, 2000, 3000, 4000] and lines[-1]["status"] == "success"
    assert "llama3.2:1b" in {m["name"] for m in client.tags()}


@pytest.mark.parametrize("path,script,call,engine_text", [
    ("/api/chat", None, lambda c: list(c.chat("missing:7b", [])), "not found"),
    ("/api/tags", Script(status=500, body={"error": "disk full"}), lambda c: c.tags(),
     "disk full"),
    ("/api/ps", Script(body={"nothing": "here"}), lambda c: c.ps(), "model list"),
    ("/api/version", Script(body=["not", "an", "object"]), lambda c: c.version(),
     "unexpected shape"),
    ("/api/embed", Script(body={"embeddings": [[1.0]]}),
     lambda c: c.embed(MODEL, ["one", "two"]), "do not match"),
    ("/api/pull", Script(lines=[{"status": "pulling manifest"}, {"error": "no such model"}]),
     lambda c: list(c.pull("nope")), "no such model"),
])
def test_engine_errors_reach_the_caller_with_the_engine_text(standin, path, script, call,
                                                             engine_text):
    if script is not None:
        standin.script(path, script)
    with pytest.raises(EngineFailed) as failed:
        call(client_for(standin))
    assert engine_text in failed.value.message


@pytest.mark.parametrize("call", [
    lambda c: c.version(),
    lambda c: list(c.chat(MODEL, [])),
    lambda c: list(c.pull(MODEL)),
])
def test_an_engine_that_is_not_running_is_not_available(standin, call):
    port = standin.port
    standin.stop()
    with pytest.raises(EngineUnavailable) as gone:
        call(EngineClient(lambda: port, SHORT))
    assert gone.value.reason == "not_running" and str(port) in gone.value.message
    assert gone.value.status == 503 and gone.value.code == "engine_not_available"


@pytest.mark.parametrize("path,script,call,received,reason", [
    # Silent before answering at all.
    ("/api/tags", Script(delay_s=5), lambda c, got: c.tags(), 0, "timed_out"),
    # Silent in the middle of a streamed answer.
    ("/api/generate", Script(stall_after=2),
     lambda c, got: got.extend(c.generate(MODEL, "hi")), 2, "timed_out"),
    # Gone in the middle: what arrived is not passed off as the whole answer.
    ("/api/chat", Script(drop_after=3),
     lambda c, got: got.extend(c.chat(MODEL, [])), 3, "connection_lost"),
    ("/api/pull", Script(drop_after=2),
     lambda c, got: got.extend(c.pull(MODEL)), 2, "connection_lost"),
])
def test_a_slow_or_vanishing_engine_ends_the_call(standin, path, script, call, received,
                                                  reason):
    standin.script(path, script)
    got: list = []
    with pytest.raises(EngineUnavailable) as ended:
        call(client_for(standin), got)
    assert ended.value.reason == reason and len(got) == received


@pytest.mark.parametrize("path,start", [
    ("/api/chat", lambda c, cancel: c.chat(MODEL, [], cancel=cancel)),
    ("/api/pull", lambda c, cancel: c.pull(MODEL, cancel=cancel)),
])
def test_cancelling_a_waiting_stream_ends_it_and_closes_the_connection(standin, path, start):
    standin.script(path, Script(stall_after=1))
    cancel = threading.Event()
    stream = start(client_for(standin, PATIENT), cancel)
    first = next(stream)
    # The engine is now silent; the cancel must end the wait, not the 60 s time-out.
    threading.Timer(0.1, cancel.set).start()
    with pytest.raises(EngineCancelled):
        next(stream)
    assert first and standin.disconnected.wait(10)


def test_a_cancel_between_pieces_stops_reading_and_one_set_before_sends_nothing(standin):
    cancel = threading.Event()
    client = client_for(standin, PATIENT)
    got = []
    with pytest.raises(EngineCancelled):
        for piece in client.generate(MODEL, "hi", cancel=cancel):
            got.append(piece)
            cancel.set()
    assert len(got) == 1
    sent = len(standin.requests)
    with pytest.raises(EngineCancelled):
        list(client.chat(MODEL, [], cancel=cancel))
    assert len(standin.requests) == sent
