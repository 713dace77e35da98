// The page side of the player control: routes the engine's loads to the host, sets the engine
// up for offline use, and carries movies, keys and movie commands between the host and the
// engine. The host calls window.playerBridge.*; the page calls the host through QWebChannel.
(function () {
  "use strict";

  const nativeFetch = window.fetch ? window.fetch.bind(window) : null;
  const ownOrigin = location.origin;
  let host = null;
  let player = null;
  const pendingLog = [];

  function log(text) {
    if (host) host.log(String(text));
    else pendingLog.push(String(text));
  }

  // Every load of the engine and of the movie goes to our own scheme, marked as the movie's, so
  // that the host can answer it; anything addressed elsewhere is handed over whole in "ext".
  // Fetch itself is refused on custom schemes here, so the loads go through XMLHttpRequest.
  function routeOf(address) {
    const url = new URL(address, document.baseURI);
    if (url.protocol === "data:" || url.protocol === "blob:") return null;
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
        resolve(makeResponse(ok ? 200 : 404, xhr.response, xhr.getResponseHeader("Content-Type"),
                             new URL(address, document.baseURI).href));
      };
      xhr.onerror = function () {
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
    if (player) {
      player.remove();  // the engine frees its instance when the element leaves the page
      player = null;
    }
  }

  function play(url, base) {
    drop();
    const ruffle = window.RufflePlayer.newest ? window.RufflePlayer.newest() : null;
    if (!ruffle) {
      log("player engine not available");
      return;
    }
    const element = ruffle.createPlayer();
    element.tabIndex = -1;  // focusable, so that keys reach the movie
    player = element;
    element.onFSCommand = function (command, args) {
      if (host) host.fsCommand(String(command), args === undefined || args === null ? "" : String(args));
      return true;
    };
    element.addEventListener("loadeddata", function () {
      if (player === element && host) host.movieLoaded();
    });
    stage().appendChild(element);
    element.load({ url: url, base: base }).catch(function (e) {
      log("movie load failed: " + e);
    });
  }

  // type is "keydown" or "keyup"; code and key as KeyboardEvent names them. The engine listens
  // on the window and takes keys only while the player element holds the focus.
  function key(type, code, keyName, keyCode) {
    if (!player) return;
    if (document.activeElement !== player) {
      player.focus({ preventScroll: true });
      // The focus event is not sent while the view's window is inactive; the engine needs it.
      player.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
    }
    window.dispatchEvent(new KeyboardEvent(type, {
      code: code, key: keyName, keyCode: keyCode, which: keyCode, bubbles: true, cancelable: true,
    }));
  }

  window.playerBridge = { play: play, drop: drop, key: key };

  window.addEventListener("error", function (e) {
    log("page error: " + e.message);
  });

  function connect() {
    new QWebChannel(qt.webChannelTransport, function (channel) {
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
