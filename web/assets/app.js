// The console's page: one script, no framework. Every text from the server is put in with
// textContent, never as markup.
"use strict";

const state = { csrf: "", token: false, events: null, paused: false, held: [], links: [] };

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (key === "class") node.className = value;
    else if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
    else node.setAttribute(key, value);
  }
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

function hex(value, digits) {
  return (value >>> 0).toString(16).toUpperCase().padStart(digits || 8, "0");
}

// The session's CSRF token, asked for afresh; a console with a token sends a browser whose
// session is gone (signed out elsewhere, or idle for too long) back to its login page.
async function renewSession() {
  const response = await fetch("/api/session");
  if (response.status === 401) {
    location.href = "/login";
    throw new Error("signed out");
  }
  const session = await response.json();
  state.csrf = session.csrf;
  state.token = session.token;
  return session;
}

// A change told its session is gone ("renew") gets a new one and is sent once more.
async function api(path, options) {
  for (let attempt = 0; ; ++attempt) {
    const init = Object.assign({}, options || {});
    init.headers = Object.assign({}, init.headers);
    if (init.method && init.method !== "GET") init.headers["X-CSRF-Token"] = state.csrf;
    const response = await fetch(path, init);
    const type = response.headers.get("Content-Type") || "";
    const body = type.startsWith("application/json") ? await response.json() : await response.text();
    if (response.status === 401) {
      location.href = "/login";
      throw new Error("signed out");
    }
    if (response.status === 403 && body && body.renew && attempt === 0) {
      await renewSession();
      continue;
    }
    if (!response.ok) throw new Error((body && body.error) || response.statusText);
    return body;
  }
}

function status(text, isError) {
  const footer = document.getElementById("status");
  footer.textContent = text || "";
  footer.className = isError ? "error" : "quiet";
}

function stopEvents() {
  if (state.events) state.events.close();
  state.events = null;
}

// ---- the links page --------------------------------------------------------------------------

const kModes = { input: "in", output: "out", update: "up" };

function linkCard(link) {
  const stateClass = "state state-" + link.state.replace(" ", "-");
  const card = el("div", { class: "card link", "data-link": link.link },
    el("h2", {}, link.link, " ", el("span", { class: stateClass }, link.state)));
  if (link.problem) card.append(el("p", { class: "error" }, link.problem));
  if (link.session) {
    const boot = link.bootOptions.join(" ");
    card.append(el("table", {}, el("tbody", {},
      el("tr", {}, el("th", {}, "Volume"), el("td", { class: "volume" }, link.volume)),
      el("tr", {}, el("th", {}, "Current"), el("td", {}, ":" + link.drive + "." + link.directory)),
      el("tr", {}, el("th", {}, "Library"), el("td", {}, ":" + link.libraryDrive + "." + link.libraryDirectory)),
      el("tr", {}, el("th", {}, "FnTrans"), el("td", {}, link.fnTrans)),
      el("tr", {}, el("th", {}, "Boot options"), el("td", { class: "mono" }, boot)),
      el("tr", {}, el("th", {}, "Requests"), el("td", {}, link.requests)))));
  } else {
    card.append(el("p", { class: "quiet" }, "No session yet: the BBC has not been reset on this link."));
  }
  if (link.channels.length > 0) {
    const rows = link.channels.map((c) => el("tr", {},
      el("td", { class: "num" }, c.handle), el("td", {}, c.name), el("td", {}, kModes[c.mode] || c.mode),
      el("td", { class: "num" }, hex(c.pointer, 6)), el("td", { class: "num" }, hex(c.extent, 6))));
    card.append(el("table", { class: "channels" },
      el("thead", {}, el("tr", {}, el("th", { class: "num" }, "Channel"), el("th", {}, "Name"),
        el("th", {}, "Mode"), el("th", { class: "num" }, "Pointer"), el("th", { class: "num" }, "Extent"))),
      el("tbody", {}, ...rows)));
  } else if (link.session) {
    card.append(el("p", { class: "quiet" }, "No channels open."));
  }
  return card;
}

function showLinks(links) {
  state.links = links;
  const holder = document.getElementById("links");
  if (holder) holder.replaceChildren(...links.map(linkCard));
}

function addRequestLine(line) {
  const log = document.getElementById("requests");
  if (!log) return;
  log.append(line + "\n");
  while (log.childNodes.length > 500) log.removeChild(log.firstChild);
  log.scrollTop = log.scrollHeight;
}

async function linksPage(page) {
  const pause = el("button", { id: "pause", type: "button" }, "Pause");
  pause.addEventListener("click", () => {
    state.paused = !state.paused;
    pause.textContent = state.paused ? "Resume" : "Pause";
    if (!state.paused) {
      for (const line of state.held) addRequestLine(line);
      state.held = [];
    }
  });
  page.replaceChildren(
    el("div", { id: "links" }),
    el("h2", {}, "Requests as they are served ", pause),
    el("pre", { id: "requests" }));
  const recent = await api("/api/requests");
  for (const served of recent.requests) addRequestLine(served.line);
  showLinks(await api("/api/links"));
  const events = new EventSource("/api/events?after=" + recent.last);
  events.addEventListener("links", (event) => showLinks(JSON.parse(event.data)));
  events.addEventListener("request", (event) => {
    const line = JSON.parse(event.data).line;
    if (state.paused) state.held.push(line);
    else addRequestLine(line);
  });
  events.onerror = () => status("The live view lost the server; it tries again.", true);
  events.onopen = () => status("Live.");
  state.events = events;
}

// ---- the volumes page ------------------------------------------------------------------------

function query(fields) {
  return Object.entries(fields).map(([k, v]) => k + "=" + encodeURIComponent(v)).join("&");
}

function driveLink(volume, drive, text) {
  return el("a", { href: "#/drive/" + encodeURIComponent(volume) + "/" + drive }, text);
}

// Sends body with XMLHttpRequest, which reports the upload's progress, to progress; once more
// with a new session when told the page's is gone.
async function upload(method, path, body, progress) {
  try {
    return await uploadOnce(method, path, body, progress);
  } catch (error) {
    if (!error.renew) throw error;
    await renewSession();
    return uploadOnce(method, path, body, progress);
  }
}

function uploadOnce(method, path, body, progress) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open(method, path);
    request.setRequestHeader("X-CSRF-Token", state.csrf);
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && progress) progress.value = event.loaded / event.total;
    };
    request.onload = () => {
      let answer = {};
      try { answer = JSON.parse(request.responseText || "{}"); } catch (e) { answer = {}; }
      if (request.status >= 200 && request.status < 300) return resolve(answer);
      if (request.status === 401) location.href = "/login";
      const error = new Error(answer.error || request.statusText);
      error.renew = request.status === 403 && answer.renew === true;
      reject(error);
    };
    request.onerror = () => reject(new Error("the upload did not reach the server"));
    request.send(body);
  });
}

async function volumesPage(page) {
  const volumes = await api("/api/volumes");
  const rows = volumes.map((v) => el("tr", { "data-volume": v.name },
    el("td", {}, v.name), el("td", {}, v.kind),
    el("td", {}, ...v.drives.flatMap((d) => [driveLink(v.name, d.drive, ":" + d.drive + " (" + d.files + ")"), " "])),
    el("td", {}, el("a", { href: "/api/image?" + query({ volume: v.name, kind: "ssd" }) }, ".ssd"), " ",
      el("a", { href: "/api/image?" + query({ volume: v.name, kind: "dsd" }) }, ".dsd"))));
  const results = el("div", { id: "found" });
  const search = el("input", { id: "search", type: "search", placeholder: "a name, with * and # as on the BBC" });
  const searchForm = el("form", { id: "search-form" }, "Find ", search, " ", el("button", { type: "submit" }, "Search"));
  searchForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    const found = await api("/api/search?" + query({ name: search.value }));
    results.replaceChildren(found.length === 0 ? el("p", { class: "quiet" }, "Nothing found.") :
      el("table", {}, el("tbody", {}, ...found.map((f) => el("tr", {},
        el("td", {}, f.volume), el("td", {}, ":" + f.drive),
        el("td", {}, el("a", { href: fileHash(f.volume, f.drive, f.name) }, f.name)))))));
  });
  const name = el("input", { id: "new-volume", placeholder: "NAME" });
  const newForm = el("form", { id: "new-form" }, "New volume ", name, " ", el("button", { type: "submit" }, "Make"));
  newForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await api("/api/volumes?" + query({ name: name.value }), { method: "POST" });
      status("Made volume " + name.value + ".");
      await volumesPage(page);
    } catch (error) { status(error.message, true); }
  });
  const imageInput = el("input", { type: "file", id: "image-file", accept: ".ssd,.dsd" });
  const unpack = el("input", { type: "checkbox", id: "image-unpack" });
  const progress = el("progress", { max: "1", value: "0" });
  const imageForm = el("form", { id: "image-form" }, "Disc image ", imageInput, " ",
    el("label", {}, unpack, " unpacked into a directory volume"), " ", el("button", { type: "submit" }, "Add"), " ", progress);
  imageForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    const file = imageInput.files[0];
    if (!file) return;
    const match = file.name.match(/^(.*)\.(ssd|dsd)$/i);
    if (!match) { status("A disc image is a .ssd or a .dsd.", true); return; }
    try {
      await upload("PUT", "/api/images?" + query({ name: match[1], kind: match[2].toLowerCase(), unpack: unpack.checked ? 1 : 0 }), file, progress);
      status("Added " + match[1] + ".");
      await volumesPage(page);
    } catch (error) { status(error.message, true); }
  });
  page.replaceChildren(el("h2", {}, "Volumes"),
    el("table", { id: "volumes" }, el("thead", {}, el("tr", {}, el("th", {}, "Volume"), el("th", {}, "Kind"),
      el("th", {}, "Drives (files)"), el("th", {}, "Download"))), el("tbody", {}, ...rows)),
    searchForm, results, el("h2", {}, "Add"), newForm, imageForm);
}

// ---- a drive's page --------------------------------------------------------------------------

function fileHash(volume, drive, name) {
  return "#/file/" + encodeURIComponent(volume) + "/" + drive + "/" + encodeURIComponent(name);
}

// A .inf sidecar's line: name, load, exec, then length and L, as BBC tools write them.
function parseInf(text) {
  const words = text.trim().split(/\s+/);
  if (words.length < 3) return null;
  const hexWord = /^(&|0x)?[0-9a-f]{1,8}$/i;
  if (!hexWord.test(words[1]) || !hexWord.test(words[2])) return null;
  return { name: words[0], load: words[1].replace(/^(&|0x)/i, ""), exec: words[2].replace(/^(&|0x)/i, ""),
    locked: words.slice(3).some((w) => w.toUpperCase() === "L" || w.toUpperCase() === "LOCKED") };
}

function acornNameOf(hostName) {
  const base = hostName.replace(/\.[^.]*$/, "") || hostName;
  const name = base.replace(/[^A-Za-z0-9!$%&'()+,\-/;<=>?@\[\]^_`{|}~]/g, "").slice(0, 7) || "FILE";
  return "$." + name;
}

async function drivePage(page, volume, drive) {
  const catalogue = await api("/api/catalogue?" + query({ volume, drive }));
  let order = { key: "name", down: false };
  const tbody = el("tbody", {});
  const fill = () => {
    const files = catalogue.files.slice().sort((a, b) => {
      const x = a[order.key], y = b[order.key];
      const c = x < y ? -1 : x > y ? 1 : 0;
      return order.down ? -c : c;
    });
    tbody.replaceChildren(...files.map((f) => fileRow(volume, drive, f, () => drivePage(page, volume, drive))));
  };
  const header = (key, text, cls) => {
    const th = el("th", { class: "sortable " + (cls || ""), "data-key": key }, text);
    th.addEventListener("click", () => {
      order = { key, down: order.key === key ? !order.down : false };
      fill();
    });
    return th;
  };
  fill();
  const boot = el("select", { id: "boot" }, ...["0 (none)", "1 (*LOAD)", "2 (*RUN)", "3 (*EXEC)"].map((t, i) => {
    const o = el("option", { value: String(i) }, t);
    if (i === catalogue.bootOption) o.selected = true;
    return o;
  }));
  boot.addEventListener("change", async () => {
    try {
      await api("/api/boot?" + query({ volume, drive, option: boot.value }), { method: "POST" });
      status("Boot option " + boot.value + ".");
    } catch (error) { status(error.message, true); }
  });
  const drop = el("div", { class: "drop", id: "drop" },
    "Drop files here (a .inf beside a file gives its name and addresses), or ",
    el("input", { type: "file", id: "upload-file", multiple: "" }));
  const load = el("input", { id: "upload-load", value: "0", size: "8" });
  const exec = el("input", { id: "upload-exec", value: "0", size: "8" });
  const progress = el("progress", { max: "1", value: "0", id: "upload-progress" });
  const uploadFiles = async (files) => {
    const list = Array.from(files);
    const infs = {};
    for (const f of list.filter((f) => /\.inf$/i.test(f.name))) infs[f.name.replace(/\.inf$/i, "").toLowerCase()] = parseInf(await f.text());
    for (const f of list.filter((f) => !/\.inf$/i.test(f.name))) {
      const inf = infs[f.name.toLowerCase()];
      const fields = inf ? { name: inf.name.includes(".") ? inf.name : "$." + inf.name, load: inf.load, exec: inf.exec, locked: inf.locked ? 1 : 0 }
        : { name: acornNameOf(f.name), load: load.value, exec: exec.value, locked: 0 };
      try {
        await upload("PUT", "/api/file?" + query(Object.assign({ volume, drive }, fields)), f, progress);
        status("Saved " + fields.name + ".");
      } catch (error) { status(fields.name + ": " + error.message, true); return; }
    }
    await drivePage(page, volume, drive);
  };
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => { event.preventDefault(); drop.classList.remove("over"); uploadFiles(event.dataTransfer.files); });
  drop.querySelector("input").addEventListener("change", (event) => uploadFiles(event.target.files));
  const title = el("input", { id: "title", value: catalogue.title, size: "12", maxlength: "12" });
  const titleForm = el("form", { id: "title-form", class: "inline" }, "Title ", title, " ", el("button", { type: "submit" }, "Set"));
  titleForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await api("/api/title?" + query({ volume, drive, title: title.value }), { method: "POST" });
      status("Title set.");
    } catch (error) { status(error.message, true); }
  });
  page.replaceChildren(
    el("h2", {}, el("a", { href: "#/volumes" }, "Volumes"), " / ", catalogue.volume, " :" + drive),
    titleForm,
    el("p", {}, "Boot option ", boot, " ", el("span", { class: "quiet", id: "count" }, catalogue.files.length + " files"), " ",
      el("a", { href: "/api/image?" + query({ volume, drive, kind: "ssd" }) }, "download this drive as .ssd")),
    el("table", { id: "catalogue" }, el("thead", {}, el("tr", {}, header("name", "Name"), el("th", {}, "L"),
      header("load", "Load", "num"), header("exec", "Exec", "num"), header("length", "Length", "num"), el("th", {}, ""))), tbody),
    drop, el("p", {}, "Addresses without a .inf: load ", load, " exec ", exec, " ", progress));
}

function fileRow(volume, drive, f, reload) {
  const at = { volume, drive, name: f.name };
  const act = (text, action) => {
    const b = el("button", { type: "button", class: "act-" + text.toLowerCase() }, text);
    b.addEventListener("click", async () => {
      try { await action(); await reload(); } catch (error) { status(error.message, true); }
    });
    return b;
  };
  return el("tr", { "data-name": f.name },
    el("td", {}, el("a", { href: fileHash(volume, drive, f.name) }, f.name)),
    el("td", {}, f.locked ? "L" : ""),
    el("td", { class: "num" }, f.load), el("td", { class: "num" }, f.exec),
    el("td", { class: "num" }, f.length.toString(16).toUpperCase().padStart(6, "0")),
    el("td", {},
      el("a", { href: "/api/file?" + query(at), class: "download" }, "raw"), " ",
      el("a", { href: "/api/file?" + query(Object.assign({ inf: 1 }, at)) }, ".inf"), " ",
      act(f.locked ? "Unlock" : "Lock", () => api("/api/access?" + query(Object.assign({ locked: f.locked ? 0 : 1 }, at)), { method: "POST" })), " ",
      act("Rename", () => {
        const to = prompt("New name for " + f.name, f.name);
        if (!to || to === f.name) return Promise.resolve();
        return api("/api/rename?" + query(Object.assign({ to }, at)), { method: "POST" });
      }), " ",
      act("Delete", () => confirm("Delete " + f.name + "?") ? api("/api/file?" + query(at), { method: "DELETE" }) : Promise.resolve())));
}

// ---- a file's page ---------------------------------------------------------------------------

// The bytes of a text or dump view the server sends at once.
const kViewPage = 65536;

async function filePage(page, volume, drive, name, view, offset) {
  const at = { volume, drive, name };
  const ask = Object.assign({}, at);
  if (view) ask.as = view;
  if (offset) ask.offset = offset;
  const shown = await api("/api/view?" + query(ask));
  const selector = el("select", { id: "view" }, ...["basic", "text", "dump", "screen", "mode7"].map((v) => {
    const o = el("option", { value: v }, v === "mode7" ? "mode 7" : v);
    if (v === shown.view) o.selected = true;
    return o;
  }));
  // A view that does not fit the file leaves the page as it was, the selector on its view.
  selector.addEventListener("change", () => filePage(page, volume, drive, name, selector.value).catch((e) => {
    selector.value = shown.view;
    status(e.message, true);
  }));
  let body;
  if (shown.text !== undefined) body = el("pre", { class: "view", id: "content" }, shown.text);
  else if (shown.html !== undefined) {
    body = el("div", { class: "view", id: "content" });
    // The teletext screen is markup the server made from the bytes, with every text escaped.
    body.innerHTML = shown.html;
  } else body = el("img", { id: "content", alt: name, src: "/api/view?" + query(Object.assign({ as: "screen", png: 1 }, at)) });
  // A big file's text or dump comes a page at a time.
  const paged = shown.offset !== undefined && (shown.offset > 0 || shown.next !== null);
  const pager = () => {
    if (!paged) return null;
    const end = shown.next === null ? shown.length : shown.next;
    const go = (text, to) => el("button", { type: "button", class: "page-" + text.toLowerCase(),
      onclick: () => filePage(page, volume, drive, name, shown.view, to).catch((e) => status(e.message, true)) }, text);
    return el("p", { class: "pager" }, "Bytes " + shown.offset + " to " + (end - 1) + " of " + shown.length + " ",
      shown.offset > 0 ? go("Previous", Math.max(0, shown.offset - kViewPage)) : null, " ",
      shown.next !== null ? go("Next", shown.next) : null);
  };
  page.replaceChildren(
    el("h2", {}, el("a", { href: "#/volumes" }, "Volumes"), " / ", driveLink(volume, drive, volume + " :" + drive), " / ", name),
    el("p", {}, "Load ", el("code", {}, shown.load), " exec ", el("code", {}, shown.exec), " length " + shown.length + " (" + shown.why + ") ",
      "View ", selector, " ", el("a", { href: "/api/file?" + query(at) }, "download")),
    pager(), body, pager());
  status("");
}

// ---- routing -----------------------------------------------------------------------------------

const routes = [
  [/^#\/links$/, linksPage, "nav-links"],
  [/^#\/volumes$/, volumesPage, "nav-volumes"],
  [/^#\/drive\/([^/]+)\/([0-7])$/, drivePage, "nav-volumes"],
  [/^#\/file\/([^/]+)\/([0-7])\/([^/]+)$/, filePage, "nav-volumes"],
];

async function route() {
  stopEvents();
  status("");
  const hash = location.hash || "#/links";
  const page = document.getElementById("page");
  for (const [pattern, show, nav] of routes) {
    const match = hash.match(pattern);
    if (!match) continue;
    for (const a of document.querySelectorAll("header nav a")) a.classList.toggle("here", a.id === nav);
    try {
      await show(page, ...match.slice(1).map(decodeURIComponent));
    } catch (error) {
      page.replaceChildren(el("p", { class: "error" }, error.message));
    }
    return;
  }
  page.replaceChildren(el("p", { class: "error" }, "No such page."));
}

async function begin() {
  await renewSession();
  const signOut = document.getElementById("sign-out");
  signOut.hidden = !state.token;
  signOut.addEventListener("click", async () => {
    try {
      await api("/logout", { method: "POST" });
    } finally {
      location.href = "/login";
    }
  });
  window.addEventListener("hashchange", route);
  await route();
}

begin().catch((error) => status(error.message, true));
