// The console's page: one script, no framework. Every text from the server is put in with
// textContent, never as markup.
"use strict";

const state = { csrf: "", events: null, paused: false, held: [], links: [] };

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

async function api(path, options) {
  const init = Object.assign({ headers: {} }, options || {});
  if (init.method && init.method !== "GET") init.headers["X-CSRF-Token"] = state.csrf;
  const response = await fetch(path, init);
  const type = response.headers.get("Content-Type") || "";
  const body = type.startsWith("application/json") ? await response.json() : await response.text();
  if (!response.ok) throw new Error((body && body.error) || response.statusText);
  return body;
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

// ---- routing -----------------------------------------------------------------------------------

const routes = [
  [/^#\/links$/, linksPage, "nav-links"],
];

async function route() {
  stopEvents();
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
  state.csrf = (await api("/api/session")).csrf;
  window.addEventListener("hashchange", route);
  await route();
}

begin().catch((error) => status(error.message, true));
