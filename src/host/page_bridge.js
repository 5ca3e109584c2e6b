// The page bridge: injected into every page of the app at document start,
// before any page script runs. The page detects the shell by this object.
//
//   __ORVEN__.invoke(command, args?, { headers }?) -> Promise
//       args: a plain object (sent as JSON), or an ArrayBuffer, a typed
//       array or a Blob (sent as the raw body). Resolves with the command's
//       answer; rejects with the shell's text.
//   __ORVEN__.listen(event, handler) -> Promise<unlisten>
//       handler receives { event, payload, id }.
//   __ORVEN__.once(event, handler) -> Promise<unlisten>
//   __ORVEN__.emit(event, payload) -> Promise   (to every window's page)
//   __ORVEN__.window  controls of the calling window: label, minimize(),
//       toggleMaximize(), maximize(), unmaximize(), close(), startDragging(),
//       setTitle(t), isMaximized(), isMinimized(), isVisible(), isFocused(),
//       onResized(cb), onFocusChanged(cb) -> Promise<unlisten>
//   __ORVEN__.convertFileSrc(path) -> the address under which the page may
//       load a local file that the shell admitted (a file picked with
//       pick_file): asset://localhost/<percent-encoded path>.
//   Files dragged onto the window arrive as the events "orven://drag-enter"
//   { paths, position }, "orven://drag-leave" and "orven://drag-drop"
//   { paths, position } (paths as the system gives them).
(function () {
  'use strict';
  if (window.__ORVEN__) return;

  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextId = 1;

  async function toBody(args) {
    if (args instanceof Blob) {
      // A Blob body crashes the custom scheme in WebKitGTK; send its bytes.
      return { body: await args.arrayBuffer(), type: 'application/octet-stream' };
    }
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      return { body: args, type: 'application/octet-stream' };
    }
    return { body: JSON.stringify(args === undefined ? {} : args), type: 'application/json' };
  }

  async function invoke(command, args, options) {
    const { body, type } = await toBody(args);
    const headers = Object.assign({}, (options && options.headers) || {}, { 'Content-Type': type });
    const response = await fetch('ipc://localhost/' + encodeURIComponent(command), {
      method: 'POST',
      body,
      headers,
    });
    const text = await response.text();
    if (!response.ok) throw text;
    return text === '' ? null : JSON.parse(text);
  }

  function listen(event, handler) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    return Promise.resolve(() => {
      const set = listeners.get(event);
      if (set) set.delete(id);
    });
  }

  function once(event, handler) {
    let unlisten = () => {};
    const p = listen(event, (e) => {
      unlisten();
      handler(e);
    });
    p.then((u) => { unlisten = u; });
    return p;
  }

  // Called by the shell with the event name and its JSON payload.
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const [id, handler] of Array.from(set)) {
      try {
        handler({ event, payload, id });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const win = (cmd, args) => invoke('plugin:window|' + cmd, args);
  const bridge = {
    invoke,
    listen,
    once,
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload }),
    window: {
      label: '__ORVEN_WINDOW_LABEL__',
      minimize: () => win('minimize'),
      maximize: () => win('maximize'),
      unmaximize: () => win('unmaximize'),
      toggleMaximize: () => win('toggle_maximize'),
      close: () => win('close'),
      startDragging: () => win('start_dragging'),
      setTitle: (title) => win('set_title', { value: title }),
      isMaximized: () => win('is_maximized'),
      isMinimized: () => win('is_minimized'),
      isVisible: () => win('is_visible'),
      isFocused: () => win('is_focused'),
      onResized: (cb) => listen('orven://resized', cb),
      onFocusChanged: (cb) => listen('orven://focus-changed', cb),
    },
    convertFileSrc: (path) => 'asset://localhost/' + encodeURIComponent(path),
    _dispatch: dispatch,
  };
  Object.defineProperty(window, '__ORVEN__', { value: Object.freeze(bridge), writable: false, configurable: false });
})();
