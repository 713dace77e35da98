// The page side of the player control: routes the engine's loads to the host, sets the engine
// up for offline use, and carries movies, keys and movie commands between the host and the
// engine. The host calls window.playerBridge.*; the page calls the host through QWebChannel.
(function () {
  "use strict";

  // The page makes no peer-to-peer connections: the engine opens no UDP socket for WebRTC, and
  // its constructors go before any other script of the page could take them.
  for (const name of Object.getOwnPropertyNames(window)) {
    if (/^(webkit)?RTC/.test(name)) delete window[name];
  }

  const nativeFetch = window.fetch ? window.fetch.bind(window) : null;
  const ownOrigin = location.origin;
  let host = null;
  let player = null;
  const pendingLog = [];

  function log(text) {
    if (host) host.log(String(text));
    else pendingLog.push(String(text));
  }

  // The movie sees itself in its book's folder (book.origin, e.g. "player://b1/"), as on a web
  // server; the requests themselves go to our own page's origin, where the host answers them:
  //   the movie itself, once per play          -> book.movieRoute
  //   everything inside the book's folder      -> book.folderRoute + path and query as asked
  //   the page's own origin                    -> as it is
  //   any other address                        -> "ext", handed over whole
  // Fetch itself is refused on custom schemes here, so the loads go through XMLHttpRequest,
  // marked as the movie's.
  let book = null;  // {origin, movieUrl, movieRoute, folderRoute}

  function routeOf(address) {
    const url = new URL(address, document.baseURI);
    if (url.protocol === "data:" || url.protocol === "blob:") return null;
    if (book && url.origin === book.origin) {
      if (book.movieRoute && url.href === book.movieUrl) {
        const route = book.movieRoute;
        book.movieRoute = null;  // later loads of the same name are the movie's own requests
        return route;
      }
      return book.folderRoute + url.pathname.substring(1) + url.search;
    }
    if (url.origin === ownOrigin) return url.href;
    return ownOrigin + "/ext?u=" + encodeURIComponent(url.href);
  }

  function makeResponse(status, body, type, address) {
    const headers = {};
    if (type) headers["Content-Type"] = type;
    const response = new Response(status === 200 ? body : null, {
      status: status,
      statusText: status === 200 ? "OK" : "Not Found",
      headers: headers,
    });
    Object.defineProperty(response, "url", { value: address });
    return response;
  }

  // The host counts each answer it hands the page until the engine has read its body through
  // (or given it up, or dropped it unread), and hands out no more than it may hold at once: a
  // movie that asks for a large file many times gets the answers in turn.
  const dropUnread = new FinalizationRegistry(function (done) { done(); });

  function bodyReadThrough(buffer, address) {
    let told = false;
    function done() {
      if (told) return;
      told = true;
      if (host) host.replyRead(address);
    }
    let offset = 0;
    const body = new ReadableStream({
      pull: function (controller) {
        if (offset >= buffer.byteLength) {
          buffer = null;
          controller.close();
          done();
          return;
        }
        const n = Math.min(1 << 20, buffer.byteLength - offset);
        controller.enqueue(new Uint8Array(buffer, offset, n));
        offset += n;
      },
      cancel: function () {
        buffer = null;
        done();
      },
    });
    return { body: body, done: done };
  }

  window.fetch = function (input, init) {
    const address = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    const route = routeOf(address);
    if (route === null) {
      return nativeFetch ? nativeFetch(input, init) : Promise.reject(new TypeError("no fetch"));
    }
    return new Promise(function (resolve) {
      const xhr = new XMLHttpRequest();
      xhr.open("GET", route);
      xhr.responseType = "arraybuffer";
      xhr.setRequestHeader("X-Player-Load", "1");
      xhr.onload = function () {
        const ok = xhr.status === 0 || (xhr.status >= 200 && xhr.status < 300);
        const type = xhr.getResponseHeader("Content-Type");
        const href = new URL(address, document.baseURI).href;
        if (!ok || !xhr.response) {
          resolve(makeResponse(ok ? 200 : 404, xhr.response, type, href));
          return;
        }
        const read = bodyReadThrough(xhr.response, xhr.responseURL || route);
        const response = makeResponse(200, read.body, type, href);
        dropUnread.register(response, read.done);
        resolve(response);
      };
      xhr.onerror = function () {
        // An answer lost on its way counts no more either.
        if (host) host.replyRead(xhr.responseURL || route);
        resolve(makeResponse(404, null, null, new URL(address, document.baseURI).href));
      };
      xhr.send();
    });
  };

  window.RufflePlayer = window.RufflePlayer || {};
  window.RufflePlayer.config = {
    publicPath: ownOrigin + "/engine/",
    polyfills: false,
    autoplay: "on",
    splashScreen: false,
    unmuteOverlay: "hidden",
    contextMenu: "off",
    showSwfDownload: false,
    warnOnUnsupportedContent: false,
    upgradeToHttps: false,
    openUrlMode: "deny",
    allowScriptAccess: true,
    allowFullscreen: false,
    letterbox: "on",
    logLevel: "warn",
  };

  function stage() {
    return document.getElementById("stage");
  }

  function drop() {
    book = null;
    if (player) {
      if (window.playerContexts) window.playerContexts.retire(player);
      player.remove();  // the engine frees its instance when the element leaves the page
      player = null;
    }
  }

  // The engine announces each instance it creates with the renderer it took; the instance
  // exists from then on, before its first frame, so the movie's trace lines are caught from
  // the start.
  const nativeConsoleLog = console.log.bind(console);
  console.log = function () {
    const text = Array.prototype.join.call(arguments, " ");
    const found = /New Ruffle instance created .*Used renderer: ([^)|]*)/.exec(text);
    if (found && player) {
      const element = player;
      element.traceObserver = function (message) {
        if (player === element && host) host.trace(String(message));
      };
      if (host) host.rendererChosen(found[1].trim());
    }
    nativeConsoleLog.apply(null, arguments);
  };

  // url is the movie's own address inside the book's folder base; route is where its bytes
  // are fetched, folderRoute where the book's other files are.
  function play(url, base, route, folderRoute) {
    drop();
    const ruffle = window.RufflePlayer.newest ? window.RufflePlayer.newest() : null;
    if (!ruffle) {
      log("player engine not available");
      return;
    }
    book = {
      origin: new URL(base).origin,
      movieUrl: new URL(url).href,
      movieRoute: route,
      folderRoute: folderRoute,
    };
    const element = ruffle.createPlayer();
    element.tabIndex = -1;  // focusable, so that keys reach the movie
    player = element;
    element.onFSCommand = function (command, args) {
      if (host) host.fsCommand(String(command), args === undefined || args === null ? "" : String(args));
      return true;
    };
    element.addEventListener("loadeddata", function () {
      if (player !== element) return;
      if (window.playerContexts) window.playerContexts.releaseRetired();
      // The event comes from inside the engine, which cannot take its own focus event then: the
      // movie is given the focus once the engine has returned.
      setTimeout(function () {
        if (player !== element) return;
        focusPlayer();
        log("the movie has the keyboard focus");
      }, 0);
      if (host) host.movieLoaded();
    });
    stage().appendChild(element);
    // On software GL the engine puts up a notice about hardware acceleration over the movie at
    // the first mouse-over; a book cannot do anything about it, and the notice hides the book.
    if (element.shadowRoot) {
      const style = document.createElement("style");
      style.textContent = "#hardware-acceleration-modal { display: none !important; }" +
                          "#panic { display: none !important; }";
      element.shadowRoot.appendChild(style);
      watchForPanic(element);
    }
    element.load({ url: url, base: base }).catch(function (e) {
      log("movie load failed: " + e);
    });
  }

  // The engine's own error panel (a movie it cannot read, or its failure while playing one)
  // speaks of web servers and downloads; it stays hidden, and the host is told the engine's
  // reason instead.
  function watchForPanic(element) {
    new MutationObserver(function (changes, observer) {
      const panel = element.shadowRoot.getElementById("panic");
      if (!panel) return;
      observer.disconnect();
      const details = panel.querySelector("textarea");
      const found = details && /Error message: (.*)/.exec(details.value);
      const body = panel.querySelector("#panic-body") || panel;
      const reason = found ? found[1] : body.textContent.trim();
      if (player === element && host) host.movieFailed(reason);
    }).observe(element.shadowRoot, { childList: true, subtree: true });
  }

  // The engine takes keys only after the player has had a focus event. While the view itself
  // has no keyboard focus (the main window has it) the page sends none, so one is sent here.
  function focusPlayer() {
    if (!player) return;
    if (document.activeElement !== player) player.focus({ preventScroll: true });
    if (!document.hasFocus()) player.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
  }

  // Where a key lies on the keyboard, as the movie's keyLocation gives it: the web engine reports
  // both Shift, Control, Alt and Meta keys as standard ones, though its code tells them apart.
  function locationOf(code) {
    if (/^(Shift|Control|Alt|Meta)Left$/.test(code)) return KeyboardEvent.DOM_KEY_LOCATION_LEFT;
    if (/^(Shift|Control|Alt|Meta)Right$/.test(code)) return KeyboardEvent.DOM_KEY_LOCATION_RIGHT;
    if (/^Numpad/.test(code)) return KeyboardEvent.DOM_KEY_LOCATION_NUMPAD;
    return KeyboardEvent.DOM_KEY_LOCATION_STANDARD;
  }

  function copyOf(e, location) {
    return new KeyboardEvent(e.type, {
      code: e.code, key: e.key, location: location, repeat: e.repeat, keyCode: e.keyCode,
      which: e.which, charCode: e.charCode, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey,
      altKey: e.altKey, metaKey: e.metaKey, bubbles: true, cancelable: true, composed: true,
    });
  }

  // A real key whose location the engine got wrong goes on as a copy with the right one, in its
  // place: the movie sees it once. What the movie does with the copy decides the key's default.
  function fixLocation(e) {
    if (!e.isTrusted) return;
    const location = locationOf(e.code);
    if (e.location === location) return;
    e.stopImmediatePropagation();
    const copy = copyOf(e, location);
    (e.target || window).dispatchEvent(copy);
    if (copy.defaultPrevented) e.preventDefault();
  }
  window.addEventListener("keydown", fixLocation, true);
  window.addEventListener("keyup", fixLocation, true);

  // A key the main window passes on: type is "keydown" or "keyup"; code and key as
  // KeyboardEvent names them. It reaches the movie as a key pressed on the player does.
  function key(type, code, keyName, keyCode) {
    if (!player) return;
    focusPlayer();
    player.dispatchEvent(new KeyboardEvent(type, {
      code: code, key: keyName, keyCode: keyCode, which: keyCode, location: locationOf(code),
      bubbles: true, cancelable: true, composed: true,
    }));
  }

  window.playerBridge = { play: play, drop: drop, key: key };

  window.addEventListener("error", function (e) {
    log("page error: " + e.message);
  });

  // Once a second, when it moved: how many frames of a still movie were dropped, and why the
  // last one drawn was drawn.
  let lastCounts = "";
  setInterval(function () {
    if (!host || !window.stillFrames) return;
    const c = window.stillFrames.counts();
    const text = "frames dropped: " + c.dropped + ", drawn: " + c.drawn +
                 (c.reason ? " (last drawn: " + c.reason + ")" : "") + (c.check ? "; " + c.check : "");
    if (text === lastCounts) return;
    lastCounts = text;
    log(text);
  }, 1000);

  // The channel to the host is the bridge's alone. The engine hands the host's messages in
  // through the global qt.webChannelTransport.onmessage, so the page's globals keep that and
  // no more, frozen; what sends to the host stays inside the bridge.
  function connect() {
    const transport = qt.webChannelTransport;
    const send = transport.send;
    const own = {
      send: function (data) { send.call(transport, data); },
      onmessage: null,
    };
    const relay = Object.freeze({
      onmessage: function (message) { if (own.onmessage) own.onmessage(message); },
    });
    Object.defineProperty(window, "qt", {
      value: Object.freeze({ webChannelTransport: relay }),
      writable: false, configurable: false, enumerable: false,
    });
    new QWebChannel(own, function (channel) {
      host = channel.objects.host;
      while (pendingLog.length) host.log(pendingLog.shift());
      host.pageReady();
    });
  }
  // The host is told the page is ready once every script of the page (the engine too) has run.
  document.addEventListener("DOMContentLoaded", function () {
    if (typeof QWebChannel === "function" && window.qt && qt.webChannelTransport) connect();
    else console.error("no channel to the host");
  });
})();
