// The interactive host's page: a listing of every item that keeps in the
// document only the rows on screen, the plug-in's hotkey and menu, and its
// output window. Everything it needs comes from the server that served it.
"use strict";

(() => {
  const ROW = 18;                 // px, as --row in page.css
  const BLOCK = 200;              // rows per request
  const MAX_BLOCKS = 60;          // blocks kept in memory
  // Browsers cap an element's height (about 16 to 33 million px); past this
  // the scroll bar maps its range onto the rows instead of one px a px.
  const MAX_HEIGHT = 8000000;

  const $ = (id) => document.getElementById(id);
  const listing = $("listing"), spacer = $("spacer"), rowsBox = $("rows"), statusLine = $("status");
  const outputBox = $("output");

  const state = {
    info: null, count: 0, bits: 64, version: 0,
    pos: 0,                 // the fractional row at the top of the view
    cursor: 0,              // row of the cursor
    cursorExact: null,      // the cursor address as given at first, until the cursor moves
    anchor: null,           // row where the selection began
    selection: null,        // {first, last} rows, or {start, end, exact: true} as given at first
    history: [],            // rows the jumps came from
    blocks: new Map(),      // block number -> {version, rows}
    loading: new Map(),     // block number -> version being fetched
    outputBytes: 0,
    running: false,
    done: 0,                // commands answered, for the tests
    saves: 0,               // saves answered
    pool: [],
    lastScrollTop: -1,
  };

  // ---- talking to the server ----
  async function getJson(path) {
    const res = await fetch(path, { credentials: "same-origin" });
    return res.json();
  }
  async function post(path, params) {
    const res = await fetch(path, { method: "POST", credentials: "same-origin", body: new URLSearchParams(params) });
    let body = {};
    try { body = await res.json(); } catch (e) { body = { error: res.statusText }; }
    return { ok: res.ok, body };
  }

  // ---- scroll geometry ----
  function viewRows() { return Math.max(1, Math.floor(listing.clientHeight / ROW)); }
  function maxPos() { return Math.max(0, state.count - listing.clientHeight / ROW); }
  function spacerHeight() { return Math.min(state.count * ROW, MAX_HEIGHT); }
  function scaled() { return state.count * ROW > MAX_HEIGHT; }
  function scrollTopFor(pos) {
    if (!scaled()) return pos * ROW;
    const range = spacerHeight() - listing.clientHeight;
    return maxPos() > 0 ? (pos / maxPos()) * range : 0;
  }
  function posFor(scrollTop) {
    if (!scaled()) return scrollTop / ROW;
    const range = spacerHeight() - listing.clientHeight;
    return range > 0 ? (scrollTop / range) * maxPos() : 0;
  }
  function setPos(pos) {
    state.pos = Math.min(Math.max(0, pos), maxPos());
    const top = Math.round(scrollTopFor(state.pos));
    state.lastScrollTop = top;
    if (listing.scrollTop !== top) listing.scrollTop = top;
    render();
  }
  function showRow(row) {
    const rows = viewRows();
    if (row < state.pos) setPos(row);
    else if (row >= state.pos + rows - 1) setPos(row - rows + 2);
    else render();
  }
  function centreRow(row) { setPos(row - viewRows() / 2 + 0.5); }

  // ---- rows ----
  function rowData(row) {
    const block = state.blocks.get(Math.floor(row / BLOCK));
    return block ? block.rows[row % BLOCK] : null;
  }
  function fetchBlock(number) {
    const have = state.blocks.get(number);
    if (have && have.version === state.version) return;
    if (state.loading.get(number) === state.version) return;
    const version = state.version;
    state.loading.set(number, version);
    getJson(`/api/rows?from=${number * BLOCK}&count=${BLOCK}`).then((answer) => {
      if (state.loading.get(number) === version) state.loading.delete(number);
      const old = state.blocks.get(number);
      if (!old || old.version <= answer.version) state.blocks.set(number, { version: answer.version, rows: answer.rows });
      trimBlocks();
      render();
    }).catch(() => state.loading.delete(number));
  }
  function trimBlocks() {
    if (state.blocks.size <= MAX_BLOCKS) return;
    const here = Math.floor(state.pos / BLOCK);
    const far = [...state.blocks.keys()].sort((a, b) => Math.abs(b - here) - Math.abs(a - here));
    for (const number of far.slice(0, state.blocks.size - MAX_BLOCKS)) state.blocks.delete(number);
  }
  function colourCss(colour) {
    return `rgb(${colour & 255},${(colour >> 8) & 255},${(colour >> 16) & 255})`;
  }
  function isSelected(row) {
    const s = state.selection;
    if (!s) return false;
    if (s.exact) return row >= s.first && row <= s.last;
    return row >= Math.min(s.first, s.last) && row <= Math.max(s.first, s.last);
  }
  function makeRow() {
    const div = document.createElement("div");
    div.className = "row";
    for (const part of ["a", "n", "m", "o"]) {
      const span = document.createElement("span");
      span.className = part;
      div.appendChild(span);
    }
    return div;
  }
  function render() {
    if (!state.info) return;
    const first = Math.floor(state.pos);
    const offset = (state.pos - first) * ROW;
    const wanted = viewRows() + 2;
    while (state.pool.length < wanted) { const r = makeRow(); state.pool.push(r); rowsBox.appendChild(r); }
    while (state.pool.length > wanted) rowsBox.removeChild(state.pool.pop());
    rowsBox.style.transform = `translateY(${listing.scrollTop - offset}px)`;
    const digits = state.bits === 64 ? 16 : 8;
    for (let i = 0; i < wanted; ++i) {
      const row = first + i, div = state.pool[i];
      if (row >= state.count) { div.style.visibility = "hidden"; continue; }
      div.style.visibility = "";
      fetchBlock(Math.floor(row / BLOCK));
      const data = rowData(row);
      const [a, n, m, o] = div.children;
      div.dataset.row = row;
      div.classList.toggle("cursor", row === state.cursor);
      div.classList.toggle("selected", isSelected(row));
      if (!data) {
        div.classList.add("pending");
        a.textContent = ""; n.textContent = ""; m.textContent = "…"; o.textContent = "";
        div.style.background = "";
        delete div.dataset.address;
        continue;
      }
      const [address, , name, mnemonic, operands, colour, code] = data;
      div.classList.remove("pending");
      div.classList.toggle("data", code === 0);
      div.dataset.address = "0x" + address;
      a.textContent = address.padStart(digits, "0") + "  ";
      n.textContent = name ? name + ":  " : "";
      m.textContent = mnemonic + " ";
      o.textContent = operands;
      div.style.background = colour >= 0 ? colourCss(colour) : "";
      div.dataset.colour = colour;
    }
    // prefetch the blocks either side, so that scrolling finds them
    const block = Math.floor(first / BLOCK);
    if (block > 0) fetchBlock(block - 1);
    if ((block + 1) * BLOCK < state.count) fetchBlock(block + 1);
  }

  // ---- cursor, selection, jumps ----
  function moveCursor(row, extend) {
    row = Math.min(Math.max(0, row), state.count - 1);
    if (extend) {
      if (state.anchor === null || (state.selection && state.selection.exact)) state.anchor = state.cursor;
      state.selection = { first: state.anchor, last: row };
    } else {
      state.anchor = row;
      state.selection = null;
    }
    state.cursor = row;
    state.cursorExact = null;
    showRow(row);
  }
  function jump(row) {
    if (row < 0 || row >= state.count) return;
    state.history.push(state.cursor);
    state.cursor = row;
    state.cursorExact = null;
    state.anchor = row;
    centreRow(row);
  }
  function back() {
    if (state.history.length === 0) return;
    const row = state.history.pop();
    state.cursor = row;
    state.cursorExact = null;
    centreRow(row);
  }
  async function gotoText(text) {
    const answer = await getJson("/api/goto?text=" + encodeURIComponent(text));
    if (answer.error !== undefined) return answer.error;
    jump(answer.index);
    return null;
  }
  async function functionStep(step) {
    const answer = await getJson(`/api/function_step?row=${state.cursor}&step=${step}`);
    if (answer.index >= 0) jump(answer.index);
  }

  // ---- the plug-in ----
  function runParams(code) {
    const params = { code: String(code) };
    if (state.cursorExact !== null) params.cursor = state.cursorExact;
    else params.cursor_row = String(state.cursor);
    const s = state.selection;
    if (s && s.exact) { params.start = s.start; params.end = s.end; }
    else if (s) { params.first = String(Math.min(s.first, s.last)); params.last = String(Math.max(s.first, s.last)); }
    else params.selection = "none";
    return params;
  }
  function setStatus(text, busy) {
    statusLine.textContent = text;
    statusLine.classList.toggle("busy", !!busy);
  }
  async function run(code) {
    if (state.running) { setStatus("a command runs already", true); return; }
    state.running = true;
    setStatus(`running run code ${code}…`, true);
    const started = performance.now();
    const answer = await post("/api/run", runParams(code));
    state.running = false;
    if (!answer.ok) {
      setStatus("run code " + code + ": " + (answer.body.error || "refused"), false);
      state.done++;
      return;
    }
    setStatus(`run code ${code} done (${Math.round(performance.now() - started)} ms)`, false);
    state.version = answer.body.version;
    await loadOutput();
    render();
    state.done++;
  }
  async function save() {
    const answer = await post("/api/save", {});
    setStatus(answer.ok ? "saved" : "save: " + (answer.body.error || "refused"), false);
    state.saves++;
  }
  async function quit() {
    const answer = await post("/api/quit", {});
    setStatus(answer.ok ? "glimra-host has ended; close this page" : "quit: " + (answer.body.error || "refused"), false);
  }

  // ---- output window ----
  function appendOutput(text) {
    const pattern = /0[xX][0-9a-fA-F]+/g;
    let at = 0, match;
    const fragment = document.createDocumentFragment();
    while ((match = pattern.exec(text)) !== null) {
      if (match.index > at) fragment.appendChild(document.createTextNode(text.slice(at, match.index)));
      const link = document.createElement("a");
      link.textContent = match[0];
      link.dataset.address = match[0];
      fragment.appendChild(link);
      at = match.index + match[0].length;
    }
    if (at < text.length) fragment.appendChild(document.createTextNode(text.slice(at)));
    outputBox.appendChild(fragment);
    outputBox.scrollTop = outputBox.scrollHeight;
  }
  async function loadOutput() {
    const res = await fetch(`/api/output?from=${state.outputBytes}`, { credentials: "same-origin" });
    const bytes = new Uint8Array(await res.arrayBuffer());
    state.outputBytes += bytes.length;
    // Output arrives whole per command, so a UTF-8 sequence is never cut.
    if (bytes.length > 0) appendOutput(new TextDecoder("utf-8").decode(bytes));
  }
  outputBox.addEventListener("click", (event) => {
    const address = event.target.dataset && event.target.dataset.address;
    if (address) gotoText(address);
  });

  // ---- function list ----
  let filterTimer = null;
  async function loadFunctions() {
    const filter = $("filter").value;
    const answer = await getJson("/api/functions?limit=500&filter=" + encodeURIComponent(filter));
    if ($("filter").value !== filter) return;
    const list = $("functions");
    list.textContent = "";
    for (const [name, address, row] of answer.functions) {
      const item = document.createElement("li");
      item.textContent = name || "0x" + address;
      item.title = "0x" + address;
      item.dataset.row = row;
      list.appendChild(item);
    }
    $("function-count").textContent = answer.total > answer.functions.length
      ? `${answer.functions.length} of ${answer.total} functions` : `${answer.total} functions`;
  }
  $("filter").addEventListener("input", () => { clearTimeout(filterTimer); filterTimer = setTimeout(loadFunctions, 150); });
  $("functions").addEventListener("click", (event) => {
    const row = event.target.dataset.row;
    if (row !== undefined) { jump(Number(row)); listing.focus(); }
  });

  // ---- go-to and other-code boxes ----
  function openBox(id, inputId) { $(id).hidden = false; $(inputId).value = ""; $(inputId).focus(); }
  function closeBox(id) { $(id).hidden = true; listing.focus(); }
  $("goto-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const error = await gotoText($("goto-text").value);
    if (error) $("goto-error").textContent = error;
    else { $("goto-error").textContent = ""; closeBox("goto"); }
  });
  $("other-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const text = $("other-text").value.trim();
    closeBox("other-code");
    if (/^-?[0-9]+$/.test(text)) run(text);
  });
  for (const [id, input] of [["goto", "goto-text"], ["other-code", "other-text"]]) {
    $(input).addEventListener("keydown", (event) => {
      if (event.key === "Escape") { event.preventDefault(); event.stopPropagation(); closeBox(id); }
    });
  }

  // ---- keys and pointer ----
  document.addEventListener("keydown", (event) => {
    if (!$("goto").hidden || !$("other-code").hidden) return;
    if (event.target === $("filter")) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key;
    let handled = true;
    if (ctrl && (key === "h" || key === "H")) run(0);
    else if (ctrl && (key === "s" || key === "S")) save();
    else if (ctrl && key === "Home") jump(0);
    else if (ctrl && key === "End") jump(state.count - 1);
    else if (ctrl && key === "ArrowUp") functionStep(-1);
    else if (ctrl && key === "ArrowDown") functionStep(1);
    else if (key === "ArrowUp") moveCursor(state.cursor - 1, event.shiftKey);
    else if (key === "ArrowDown") moveCursor(state.cursor + 1, event.shiftKey);
    else if (key === "PageUp") moveCursor(state.cursor - viewRows(), event.shiftKey);
    else if (key === "PageDown") moveCursor(state.cursor + viewRows(), event.shiftKey);
    else if (!ctrl && (key === "g" || key === "G")) openBox("goto", "goto-text");
    else if (key === "Escape") back();
    else handled = false;
    if (handled) event.preventDefault();
  });
  let dragging = false;
  function rowAt(event) {
    const div = event.target.closest && event.target.closest(".row");
    return div && div.dataset.row !== undefined ? Number(div.dataset.row) : null;
  }
  rowsBox.addEventListener("mousedown", (event) => {
    const row = rowAt(event);
    if (row === null || event.button !== 0) return;
    listing.focus();
    if (event.shiftKey) moveCursor(row, true);
    else { moveCursor(row, false); dragging = true; }
    event.preventDefault();
  });
  rowsBox.addEventListener("mousemove", (event) => {
    if (!dragging) return;
    const row = rowAt(event);
    if (row !== null && row !== state.cursor) moveCursor(row, true);
  });
  document.addEventListener("mouseup", () => { dragging = false; });
  listing.addEventListener("wheel", (event) => {
    event.preventDefault();
    const rows = event.deltaMode === 1 ? event.deltaY : event.deltaMode === 2 ? event.deltaY * viewRows() : event.deltaY / ROW;
    setPos(state.pos + rows);
  }, { passive: false });
  listing.addEventListener("scroll", () => {
    // the scroll bar moved (a drag): take the position from it
    if (listing.scrollTop === state.lastScrollTop) return;
    state.lastScrollTop = listing.scrollTop;
    state.pos = Math.min(posFor(listing.scrollTop), maxPos());
    render();
  });
  window.addEventListener("resize", () => { spacer.style.height = spacerHeight() + "px"; setPos(state.pos); });

  // ---- start ----
  $("save").addEventListener("click", save);
  $("quit").addEventListener("click", quit);
  $("menu").addEventListener("change", () => {
    const value = $("menu").value;
    $("menu").value = "";
    listing.focus();
    if (value === "other") openBox("other-code", "other-text");
    else if (value !== "") run(value);
  });

  async function start() {
    if (location.search) history.replaceState(null, "", "/");
    const info = await getJson("/api/info");
    state.info = info;
    state.count = info.count;
    state.bits = info.bits;
    state.version = info.version;
    state.cursor = info.cursor.row;
    state.cursorExact = "0x" + info.cursor.address;
    state.anchor = state.cursor;
    if (info.selection) {
      state.selection = { exact: true, start: "0x" + info.selection.start, end: "0x" + info.selection.end,
                          first: info.selection.first, last: info.selection.last };
    }
    document.title = "glimra-host: " + info.database;
    $("title").textContent = info.database;
    const menu = $("menu");
    for (const [code, name, description] of info.commands) {
      const option = document.createElement("option");
      option.value = String(code);
      option.textContent = `${code}  ${name}`;
      option.title = description;
      menu.appendChild(option);
    }
    const other = document.createElement("option");
    other.value = "other";
    other.textContent = "other run code…";
    menu.appendChild(other);
    $("save").disabled = !info.save;
    spacer.style.height = spacerHeight() + "px";
    centreRow(state.cursor);
    listing.focus();
    await Promise.all([loadOutput(), loadFunctions()]);
    setStatus(`${info.count} items`, false);
  }

  // What the browser tests read.
  window.glimra = {
    state,
    rowsInDocument: () => rowsBox.children.length,
    row: (index) => rowData(index),
    scrollRows: (rows) => setPos(state.pos + rows),
    ready: () => state.info !== null && state.pool.length > 0 && !state.pool.some((r) => r.classList.contains("pending") && r.style.visibility !== "hidden"),
  };
  start();
})();
