// The console's page: one script, no framework. Every text from the server is put in with
// textContent, never as markup.
"use strict";

const state = { csrf: "", token: false, events: null, paused: false, held: [], links: [] };

function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (value === null || value === undefined) continue;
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

// A message beside the control whose action it tells of, read out by screen readers when it
// changes.
function note(id) {
  return el("output", { class: "note", id: id || null, role: "status", "aria-live": "polite" });
}

function say(where, text, isError) {
  where.textContent = text || "";
  where.className = "note" + (isError ? " error" : "");
}

// Bytes as a person reads them: 190 KB, 3.2 GB.
function sizeText(bytes) {
  const units = ["bytes", "KB", "MB", "GB", "TB"];
  let value = bytes, unit = 0;
  while (value >= 1024 && unit < units.length - 1) { value /= 1024; ++unit; }
  return (unit === 0 ? String(value) : value.toFixed(value < 10 ? 1 : 0)) + " " + units[unit];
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
      el("tr", {}, el("th", {}, "Volume"), el("td", { class: "volume" }, driveLink(link.volume, link.drive, link.volume))),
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

function volumeName(v) {
  const first = v.drives.length > 0 ? v.drives[0].drive : 0;
  return [driveLink(v.name, first, v.name), v.quicky ? el("span", { class: "tag" }, "quicky volume") : null];
}

async function volumesPage(page) {
  const volumes = await api("/api/volumes");
  const rows = volumes.map((v) => el("tr", { "data-volume": v.name },
    el("td", { class: "name" }, ...volumeName(v)), el("td", { class: "kind" }, v.kind),
    el("td", { class: "drives" }, ...v.drives.map((d) => el("span", { class: "drive", "data-drive": d.drive },
      driveLink(v.name, d.drive, ":" + d.drive), " " + d.files + (d.files === 1 ? " file, " : " files, ") +
      sizeText(d.free) + " free"))),
    el("td", { class: "download" }, el("a", { href: "/api/image?" + query({ volume: v.name, kind: "ssd" }) }, ".ssd"), " ",
      el("a", { href: "/api/image?" + query({ volume: v.name, kind: "dsd" }) }, ".dsd"))));
  const results = el("div", { id: "found" });
  const search = el("input", { id: "search", type: "search", "aria-label": "Name to find",
    placeholder: "a name, with * and # as on the BBC" });
  const searchNote = note("search-note");
  const searchForm = el("form", { id: "search-form" }, el("label", { for: "search" }, "Find"), " ", search, " ",
    el("button", { type: "submit" }, "Search"), " ", searchNote);
  searchForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      const found = await api("/api/search?" + query({ name: search.value }));
      say(searchNote, "");
      results.replaceChildren(found.length === 0 ? el("p", { class: "quiet" }, "Nothing found.") :
        el("table", { class: "found" }, el("tbody", {}, ...found.map((f) => el("tr", {},
          el("td", {}, driveLink(f.volume, f.drive, f.volume)), el("td", {}, ":" + f.drive),
          el("td", {}, el("a", { href: fileHash(f.volume, f.drive, f.name) }, f.name)))))));
    } catch (error) { say(searchNote, error.message, true); }
  });
  const name = el("input", { id: "new-volume", placeholder: "NAME", "aria-label": "New volume's name" });
  const newNote = note("new-note");
  const newForm = el("form", { id: "new-form" }, "New volume ", name, " ", el("button", { type: "submit" }, "Make"), " ", newNote);
  newForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await api("/api/volumes?" + query({ name: name.value }), { method: "POST" });
      await volumesPage(page);
      say(document.getElementById("new-note"), "Made volume " + name.value + ".");
    } catch (error) { say(newNote, error.message, true); }
  });
  const imageInput = el("input", { type: "file", id: "image-file", accept: ".ssd,.dsd", "aria-label": "Disc image" });
  const unpack = el("input", { type: "checkbox", id: "image-unpack" });
  const progress = el("progress", { max: "1", value: "0", "aria-label": "Upload" });
  const imageNote = note("image-note");
  const imageForm = el("form", { id: "image-form" }, "Disc image ", imageInput, " ",
    el("label", {}, unpack, " unpacked into a directory volume"), " ", el("button", { type: "submit" }, "Add"), " ",
    progress, " ", imageNote);
  imageForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    const file = imageInput.files[0];
    if (!file) { say(imageNote, "Choose a .ssd or .dsd first.", true); return; }
    const match = file.name.match(/^(.*)\.(ssd|dsd)$/i);
    if (!match) { say(imageNote, "A disc image is a .ssd or a .dsd.", true); return; }
    try {
      await upload("PUT", "/api/images?" + query({ name: match[1], kind: match[2].toLowerCase(), unpack: unpack.checked ? 1 : 0 }), file, progress);
      await volumesPage(page);
      say(document.getElementById("image-note"), "Added " + match[1] + ".");
    } catch (error) { say(imageNote, error.message, true); }
  });
  page.replaceChildren(el("h2", {}, "Volumes"),
    el("table", { id: "volumes", class: "stack" }, el("thead", {}, el("tr", {}, el("th", {}, "Volume"), el("th", {}, "Kind"),
      el("th", {}, "Drives"), el("th", {}, "Download"))), el("tbody", {}, ...rows)),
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

// The headings a catalogue sorts by: each a button, so that it is reached and pressed by
// keyboard as by mouse; aria-sort says the order to screen readers.
function sortHeading(key, text, cls, order, resort) {
  const button = el("button", { type: "button", class: "sort", "data-key": key }, text);
  const th = el("th", { class: cls || null, "aria-sort": order.key === key ? (order.down ? "descending" : "ascending") : "none" }, button);
  button.addEventListener("click", () => resort(key));
  return th;
}

async function drivePage(page, volume, drive) {
  let catalogue = await api("/api/catalogue?" + query({ volume, drive }));
  let order = { key: "name", down: false };
  // What each row's last action said, kept while the rows are drawn again.
  const rowNotes = {};
  // The files chosen for the actions on several at once, by name.
  const chosen = new Set();
  const several = severalActions(volume, drive, chosen, () => catalogue, () => refresh());
  const showChosen = () => several.show();
  const tbody = el("tbody", {});
  const headRow = el("tr", {});
  const catalogueNote = note("catalogue-note");
  const count = el("span", { class: "quiet", id: "count" });
  const free = el("span", { class: "quiet", id: "free" });
  const heading = el("span", { id: "drive-name" });
  const fill = () => {
    // A row's control that had the keyboard's focus has it again once the rows are new.
    const focused = document.activeElement;
    const row = focused && tbody.contains(focused) ? focused.closest("tr") : null;
    const again = row ? [row.dataset.name, focused.className] : null;
    const files = catalogue.files.slice().sort((a, b) => {
      const x = a[order.key], y = b[order.key];
      const c = x < y ? -1 : x > y ? 1 : 0;
      return order.down ? -c : c;
    });
    // Files chosen that are gone are chosen no more.
    for (const name of Array.from(chosen)) if (!catalogue.files.some((f) => f.name === name)) chosen.delete(name);
    tbody.replaceChildren(...files.map((f) => {
      const row = fileRow(volume, drive, f, rowNotes, refresh, catalogueNote);
      const pick = el("input", { type: "checkbox", class: "pick", "aria-label": "Choose " + f.name });
      pick.checked = chosen.has(f.name);
      pick.addEventListener("change", () => {
        if (pick.checked) chosen.add(f.name); else chosen.delete(f.name);
        showChosen();
      });
      row.prepend(el("td", { class: "pick" }, pick));
      return row;
    }));
    const every = el("input", { type: "checkbox", id: "pick-every", "aria-label": "Choose every file" });
    every.checked = catalogue.files.length > 0 && chosen.size === catalogue.files.length;
    every.addEventListener("change", () => {
      for (const f of catalogue.files) if (every.checked) chosen.add(f.name); else chosen.delete(f.name);
      fill();
      document.getElementById("pick-every").focus();
    });
    showChosen();
    headRow.replaceChildren(el("th", { class: "pick" }, every), sortHeading("name", "Name", "", order, resort), el("th", {}, "L"),
      sortHeading("load", "Load", "num", order, resort), sortHeading("exec", "Exec", "num", order, resort),
      sortHeading("length", "Length", "num", order, resort), el("th", {}, el("span", { class: "hidden" }, "Actions")));
    if (again) {
      const back = Array.from(tbody.querySelectorAll("tr")).find((r) => r.dataset.name === again[0]);
      const control = back && Array.from(back.querySelectorAll("a, button, input")).find((c) => c.className === again[1]);
      if (control) control.focus();
    }
  };
  const resort = (key) => {
    order = { key, down: order.key === key ? !order.down : false };
    fill();
    const button = headRow.querySelector('button[data-key="' + key + '"]');
    if (button) button.focus();
  };
  const boot = el("select", { id: "boot" }, ...["0 (none)", "1 (*LOAD)", "2 (*RUN)", "3 (*EXEC)"].map((t, i) =>
    el("option", { value: String(i) }, t)));
  const title = el("input", { id: "title", size: "12", maxlength: "12", "aria-label": "Title" });
  // Everything of the drive its page shows, drawn again when the drive has changed; what a
  // person is typing in the title is left alone.
  const show = () => {
    heading.textContent = catalogue.volume + " :" + drive;
    if (document.activeElement !== title) title.value = catalogue.title;
    if (document.activeElement !== boot) boot.value = String(catalogue.bootOption);
    count.textContent = catalogue.files.length + (catalogue.files.length === 1 ? " file" : " files");
    free.textContent = sizeText(catalogue.free) + " free";
    fill();
  };
  // One fetch at a time; a change told while one is on its way fetches once more after it.
  let fetching = null, wanted = false;
  async function refresh() {
    if (fetching) { wanted = true; return fetching; }
    fetching = (async () => {
      do {
        wanted = false;
        catalogue = await api("/api/catalogue?" + query({ volume, drive }));
        show();
      } while (wanted);
    })();
    try { await fetching; } finally { fetching = null; }
  }
  const bootNote = note("boot-note");
  boot.addEventListener("change", async () => {
    try {
      await api("/api/boot?" + query({ volume, drive, option: boot.value }), { method: "POST" });
      say(bootNote, "Boot option " + boot.value + ".");
    } catch (error) { say(bootNote, error.message, true); }
  });
  const uploadNote = note("upload-note");
  const fileInput = el("input", { type: "file", id: "upload-file", multiple: "" });
  const drop = el("div", { class: "drop", id: "drop" },
    el("label", { for: "upload-file" }, "Drop files here (a .inf beside a file gives its name and addresses), or choose them: "),
    fileInput);
  const load = el("input", { id: "upload-load", value: "0", size: "8", "aria-label": "Load address" });
  const exec = el("input", { id: "upload-exec", value: "0", size: "8", "aria-label": "Execution address" });
  const progress = el("progress", { max: "1", value: "0", id: "upload-progress", "aria-label": "Upload" });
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
        say(uploadNote, "Saved " + fields.name + ".");
      } catch (error) { say(uploadNote, fields.name + ": " + error.message, true); break; }
    }
    await refresh();
  };
  drop.addEventListener("dragover", (event) => { event.preventDefault(); drop.classList.add("over"); });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => { event.preventDefault(); drop.classList.remove("over"); uploadFiles(event.dataTransfer.files); });
  fileInput.addEventListener("change", (event) => uploadFiles(event.target.files));
  const titleNote = note("title-note");
  const titleForm = el("form", { id: "title-form", class: "inline" }, el("label", { for: "title" }, "Title"), " ", title, " ",
    el("button", { type: "submit" }, "Set"), " ", titleNote);
  titleForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      await api("/api/title?" + query({ volume, drive, title: title.value }), { method: "POST" });
      say(titleNote, "Title set.");
    } catch (error) { say(titleNote, error.message, true); }
  });
  show();
  page.replaceChildren(
    el("h2", {}, el("a", { href: "#/volumes" }, "Volumes"), " / ", heading),
    titleForm,
    el("p", {}, el("label", { for: "boot" }, "Boot option"), " ", boot, " ", bootNote),
    el("p", {}, count, ", ", free, " ",
      el("a", { href: "/api/image?" + query({ volume, drive, kind: "ssd" }) }, "download this drive as .ssd")),
    catalogueNote, several.form,
    el("table", { id: "catalogue", class: "stack" }, el("thead", {}, headRow), tbody),
    drop, el("p", {}, "Addresses without a .inf: load ", load, " exec ", exec, " ", progress, " ", uploadNote));
  // The drive as it is now, whoever changes it: a BBC, this console, or another program.
  const events = new EventSource("/api/events?" + query({ volume, drive }));
  events.addEventListener("drive", (event) => {
    const told = JSON.parse(event.data);
    if (told.error) say(catalogueNote, told.error, true);
    else if (told.stamp !== catalogue.stamp) refresh().catch((error) => say(catalogueNote, error.message, true));
  });
  events.onerror = () => status("The live view lost the server; it tries again.", true);
  events.onopen = () => status("Live.");
  state.events = events;
}

// Saves what a download answered under the name it gives, without leaving the page.
async function saveAnswer(response, fallback) {
  const disposition = response.headers.get("Content-Disposition") || "";
  const named = disposition.match(/filename="([^"]*)"/);
  const link = el("a", { href: URL.createObjectURL(await response.blob()), download: named ? named[1] : fallback });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The actions on the files chosen on a drive's page: downloads of them as one .ssd or as a zip
// of each with its .inf, and deleting, copying or moving them, each file by the requests a
// BBC would make (a load, a save, a delete), each logged.
function severalActions(volume, drive, chosen, catalogueOf, refresh) {
  const count = el("span", { id: "chosen-count" });
  const told = note("chosen-note");
  const target = el("select", { id: "chosen-target", "aria-label": "Copy or move to" });
  const button = (id, text, action) => {
    const b = el("button", { type: "button", id }, text);
    b.addEventListener("click", async () => {
      if (chosen.size === 0) { say(told, "Choose files first.", true); return; }
      b.disabled = true;
      try { await action(Array.from(chosen).sort()); } catch (error) { say(told, error.message, true); }
      b.disabled = false;
    });
    return b;
  };
  const download = (kind) => async (names) => {
    const response = await fetch("/api/selection?" + query({ volume, drive, kind }) + names.map((n) => "&name=" + encodeURIComponent(n)).join(""));
    if (!response.ok) {
      let why = response.statusText;
      try { why = (await response.json()).error; } catch (e) { /* not JSON */ }
      throw new Error(why);
    }
    await saveAnswer(response, volume + "-" + drive + "." + kind);
    say(told, "Downloaded " + names.length + (names.length === 1 ? " file." : " files."));
  };
  const remove = async (names) => {
    if (!confirm("Delete " + names.join(", ") + "?")) return;
    const failed = [];
    for (const name of names) {
      try { await api("/api/file?" + query({ volume, drive, name }), { method: "DELETE" }); chosen.delete(name); }
      catch (error) { failed.push(name + ": " + error.message); }
    }
    say(told, failed.length ? failed.join("; ") : "Deleted " + names.length + ".", failed.length > 0);
    await refresh();
  };
  // A file the target holds already is left alone on both sides, as is a locked one moved.
  const copy = (moving) => async (names) => {
    if (!target.value) { say(told, "There is no other drive to " + (moving ? "move" : "copy") + " to.", true); return; }
    const [toVolume, toDrive] = JSON.parse(target.value);
    const there = await api("/api/catalogue?" + query({ volume: toVolume, drive: toDrive }));
    const taken = new Set(there.files.map((f) => f.name.toUpperCase()));
    const files = catalogueOf().files;
    const done = [], failed = [];
    for (const name of names) {
      const file = files.find((f) => f.name === name);
      if (!file) continue;
      if (taken.has(name.toUpperCase())) { failed.push(name + ": Exists"); continue; }
      if (moving && file.locked) { failed.push(name + ": Locked"); continue; }
      try {
        const response = await fetch("/api/file?" + query({ volume, drive, name }));
        if (!response.ok) throw new Error((await response.json()).error);
        const data = await response.blob();
        await upload("PUT", "/api/file?" + query({ volume: toVolume, drive: toDrive, name,
          load: response.headers.get("X-Acorn-Load"), exec: response.headers.get("X-Acorn-Exec"),
          locked: file.locked ? 1 : 0 }), data, null);
        if (moving) {
          await api("/api/file?" + query({ volume, drive, name }), { method: "DELETE" });
          chosen.delete(name);
        }
        done.push(name);
      } catch (error) { failed.push(name + ": " + error.message); }
    }
    const where = toVolume + " :" + toDrive;
    say(told, (done.length ? (moving ? "Moved " : "Copied ") + done.length + " to " + where + "." : "") +
      (failed.length ? (done.length ? " Not: " : "") + failed.join("; ") : ""), failed.length > 0);
    await refresh();
  };
  const form = el("div", { id: "chosen-form", class: "several", role: "group", "aria-label": "The files chosen" },
    count, " ", button("chosen-ssd", "Download .ssd", download("ssd")), " ",
    button("chosen-zip", "Download .zip", download("zip")), " ",
    button("chosen-delete", "Delete", remove), " ",
    el("label", { for: "chosen-target" }, "to"), " ", target, " ",
    button("chosen-copy", "Copy", copy(false)), " ", button("chosen-move", "Move", copy(true)), " ", told);
  // Every other drive of every volume.
  api("/api/volumes").then((volumes) => {
    const options = [];
    for (const v of volumes) for (const d of v.drives) {
      if (v.name === volume && String(d.drive) === String(drive)) continue;
      options.push(el("option", { value: JSON.stringify([v.name, d.drive]) }, v.name + " :" + d.drive));
    }
    target.replaceChildren(...options);
  }).catch((error) => say(told, error.message, true));
  return {
    form,
    show: () => { count.textContent = chosen.size + (chosen.size === 1 ? " file chosen:" : " files chosen:"); },
  };
}

function fileRow(volume, drive, f, rowNotes, refresh, catalogueNote) {
  const at = { volume, drive, name: f.name };
  const told = note();
  if (rowNotes[f.name]) say(told, ...rowNotes[f.name]);
  const act = (text, done, action) => {
    const b = el("button", { type: "button", class: "act-" + text.toLowerCase(), "aria-label": text + " " + f.name }, text);
    b.addEventListener("click", async () => {
      try {
        if (!(await action())) return;
        rowNotes[f.name] = [done, false];
      } catch (error) { rowNotes[f.name] = [error.message, true]; }
      say(told, ...rowNotes[f.name]);
      await refresh().catch((error) => say(catalogueNote, error.message, true));
    });
    return b;
  };
  return el("tr", { "data-name": f.name },
    el("td", { class: "name" }, el("a", { href: fileHash(volume, drive, f.name) }, f.name)),
    el("td", { class: "locked", title: f.locked ? "locked" : null }, f.locked ? "L" : ""),
    el("td", { class: "num load" }, f.load), el("td", { class: "num exec" }, f.exec),
    el("td", { class: "num length" }, f.length.toString(16).toUpperCase().padStart(6, "0")),
    el("td", { class: "actions" },
      el("a", { href: "/api/file?" + query(at), class: "download" }, "raw"), " ",
      el("a", { href: "/api/file?" + query(Object.assign({ inf: 1 }, at)), class: "inf" }, ".inf"), " ",
      act(f.locked ? "Unlock" : "Lock", f.locked ? "Unlocked." : "Locked.", async () => {
        await api("/api/access?" + query(Object.assign({ locked: f.locked ? 0 : 1 }, at)), { method: "POST" });
        return true;
      }), " ",
      act("Rename", "Renamed.", async () => {
        const to = prompt("New name for " + f.name, f.name);
        if (!to || to === f.name) return false;
        await api("/api/rename?" + query(Object.assign({ to }, at)), { method: "POST" });
        rowNotes[to] = ["Renamed from " + f.name + ".", false];
        return true;
      }), " ",
      act("Delete", "Deleted.", async () => {
        if (!confirm("Delete " + f.name + "?")) return false;
        await api("/api/file?" + query(at), { method: "DELETE" });
        say(catalogueNote, "Deleted " + f.name + ".");
        return true;
      }), " ", told));
}

// ---- a file's page ---------------------------------------------------------------------------

// The bytes of a text or dump view the server sends at once.
const kViewPage = 65536;

// The choices of a screen's view (mode, where the screen starts, palette), kept per file in
// the browser's own storage.
function choicesKey(volume, drive, name) {
  return "oxbel.view:" + volume + ":" + drive + ":" + name;
}

function storedChoices(volume, drive, name) {
  try {
    return JSON.parse(localStorage.getItem(choicesKey(volume, drive, name)) || "null");
  } catch (e) { return null; }
}

function storeChoices(volume, drive, name, choices) {
  try {
    if (choices) localStorage.setItem(choicesKey(volume, drive, name), JSON.stringify(choices));
    else localStorage.removeItem(choicesKey(volume, drive, name));
  } catch (e) { /* a browser that keeps nothing shows the defaults each time */ }
}

// The BBC's eight colours, as a palette of digits ("0137": black, red, yellow, white) names them.
const kColours = ["000000", "FF0000", "00FF00", "FFFF00", "0000FF", "FF00FF", "00FFFF", "FFFFFF"];

// A palette as the page takes it: empty, @N, digits 0 to 7, or RRGGBB,...; as the server does.
function paletteParameter(text) {
  const given = text.trim();
  if (/^[0-7]+$/.test(given)) return given.split("").map((d) => kColours[Number(d)]).join(",");
  return given;
}

// Teletext's block graphics as blocks of their own: each sextant character (of Unicode's
// U+1FB00 block, with the three it takes from U+2580) becomes two by three cells in the
// character's colour, so that no font needs to have them.
function sextantCells(code) {
  if (code === 0x258C) return 21;
  if (code === 0x2590) return 42;
  if (code === 0x2588) return 63;
  if (code < 0x1FB00 || code > 0x1FB3B) return 0;
  let cells = code - 0x1FB00 + 1;
  if (cells >= 21) ++cells;
  if (cells >= 42) ++cells;
  return cells;
}

function drawBlocks(holder) {
  const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node);
  for (const text of texts) {
    const parts = [];
    let plain = "";
    for (const character of text.data) {
      const cells = sextantCells(character.codePointAt(0));
      if (cells === 0) { plain += character; continue; }
      if (plain) parts.push(document.createTextNode(plain));
      plain = "";
      const block = el("span", { class: "sx", "aria-hidden": "true" });
      for (let bit = 0; bit < 6; ++bit) block.append(el("i", { class: (cells >> bit) & 1 ? "on" : null }));
      parts.push(block);
    }
    if (parts.length === 0) continue;
    if (plain) parts.push(document.createTextNode(plain));
    text.replaceWith(...parts);
  }
}

async function filePage(page, volume, drive, name, view, offset, choices) {
  const at = { volume, drive, name };
  // A file shown afresh is shown as it was last chosen; choices that no longer fit it (the file
  // changed) give way to the defaults.
  if (view === undefined && choices === undefined) {
    const kept = storedChoices(volume, drive, name);
    if (kept) {
      try {
        return await filePage(page, volume, drive, name, kept.view, undefined, kept);
      } catch (e) { /* shown as the server chooses, below */ }
    }
    choices = {};
  }
  const ask = Object.assign({}, at);
  if (view) ask.as = view;
  if (offset) ask.offset = offset;
  const screenLike = view === "screen" || view === "mode7";
  if (choices && screenLike) {
    if (choices.mode !== undefined && choices.mode !== "") ask.mode = choices.mode;
    if (choices.start !== undefined && choices.start !== "") ask.offset = choices.start;
  }
  const shown = await api("/api/view?" + query(ask));
  const viewNote = note("view-note");
  const selector = el("select", { id: "view", "aria-label": "View" }, ...["basic", "text", "dump", "screen", "mode7"].map((v) => {
    const o = el("option", { value: v }, v === "mode7" ? "mode 7" : v);
    if (v === shown.view) o.selected = true;
    return o;
  }));
  // A view that does not fit the file leaves the page as it was, the selector on its view.
  selector.addEventListener("change", () => {
    const chosen = selector.value;
    filePage(page, volume, drive, name, chosen, undefined, { view: chosen }).then(() => {
      storeChoices(volume, drive, name, chosen === "screen" || chosen === "mode7" ? { view: chosen } : null);
    }).catch((e) => {
      selector.value = shown.view;
      say(viewNote, e.message, true);
    });
  });
  let body;
  let screenForm = null;
  if (shown.text !== undefined) body = el("pre", { class: "view", id: "content" }, shown.text);
  else if (shown.html !== undefined) {
    body = el("div", { class: "view", id: "content" });
    // The teletext screen is markup the server made from the bytes, with every text escaped.
    body.innerHTML = shown.html;
    drawBlocks(body);
  } else {
    const palette = (choices && choices.palette) || "";
    const png = "/api/view?" + query(Object.assign({ as: "screen", png: 1, offset: shown.start }, shown.mode >= 0 ? { mode: shown.mode } : {},
      palette ? { palette: paletteParameter(palette) } : {}, at));
    // Asked for first, so that a screen that cannot be drawn says why and leaves the page as it
    // was.
    const response = await fetch(png);
    if (!response.ok) {
      let why = response.statusText;
      try { why = (await response.json()).error; } catch (e) { /* not JSON */ }
      throw new Error(why);
    }
    // Shown from its address, as the page's rules for pictures allow (no blob: or data:).
    body = el("img", { id: "content", alt: name + " as the BBC showed it", src: png });
  }
  if (shown.view === "screen" || shown.view === "mode7") {
    const mode = el("select", { id: "screen-mode", "aria-label": "Mode" }, ...[0, 1, 2, 3, 4, 5, 6, 7].map((m) => {
      const o = el("option", { value: String(m) }, "MODE " + m + ((shown.modes || []).includes(m) ? " (fits)" : ""));
      if (m === shown.mode) o.selected = true;
      return o;
    }));
    const start = el("input", { id: "screen-start", value: String(shown.start), size: "6", inputmode: "numeric", "aria-label": "Screen starts at byte" });
    const palette = el("input", { id: "screen-palette", value: (choices && choices.palette) || "", size: "16",
      placeholder: "0137, @N or RRGGBB,...", "aria-label": "Palette" });
    // A teletext screen has its own colours.
    const teletextChosen = () => { palette.disabled = mode.value === "7"; };
    mode.addEventListener("change", teletextChosen);
    teletextChosen();
    const screenNote = note("screen-note");
    screenForm = el("form", { id: "screen-form" },
      el("label", { for: "screen-mode" }, "Mode"), " ", mode, " ",
      el("label", { for: "screen-start" }, "starts at byte"), " ", start, " ",
      el("label", { for: "screen-palette" }, "palette"), " ", palette, " ",
      el("button", { type: "submit" }, "Show"), " ",
      el("button", { type: "button", id: "screen-forget", onclick: () => {
        storeChoices(volume, drive, name, null);
        filePage(page, volume, drive, name, undefined, undefined, {}).catch((e) => say(screenNote, e.message, true));
      } }, "Defaults"), " ", screenNote);
    screenForm.addEventListener("submit", (event) => {
      event.preventDefault();
      const chosen = { view: mode.value === "7" ? "mode7" : "screen", mode: mode.value, start: start.value.trim(), palette: palette.value.trim() };
      filePage(page, volume, drive, name, chosen.view, undefined, chosen).then(() => {
        storeChoices(volume, drive, name, chosen);
        say(document.getElementById("screen-note"), "Shown; kept for this file.");
      }).catch((e) => say(screenNote, e.message, true));
    });
  }
  // A big file's text or dump comes a page at a time.
  const paged = shown.offset !== undefined && (shown.offset > 0 || shown.next !== null);
  const pager = () => {
    if (!paged) return null;
    const end = shown.next === null ? shown.length : shown.next;
    const go = (text, to) => el("button", { type: "button", class: "page-" + text.toLowerCase(),
      onclick: () => filePage(page, volume, drive, name, shown.view, to, {}).catch((e) => say(viewNote, e.message, true)) }, text);
    return el("p", { class: "pager" }, "Bytes " + shown.offset + " to " + (end - 1) + " of " + shown.length + " ",
      shown.offset > 0 ? go("Previous", Math.max(0, shown.offset - kViewPage)) : null, " ",
      shown.next !== null ? go("Next", shown.next) : null);
  };
  page.replaceChildren(
    el("h2", {}, el("a", { href: "#/volumes" }, "Volumes"), " / ", driveLink(volume, drive, volume + " :" + drive), " / ", name),
    el("p", {}, "Load ", el("code", {}, shown.load), " exec ", el("code", {}, shown.exec), " length " + shown.length + " (" + shown.why + ") ",
      el("label", { for: "view" }, "View"), " ", selector, " ", el("a", { href: "/api/file?" + query(at) }, "download"), " ", viewNote),
    ...[screenForm, pager(), body, pager()].filter((part) => part !== null));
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
