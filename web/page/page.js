// The page: the program editor, the options, the controls and the panes,
// over the engine in a Web Worker (worker.js says which messages go between
// them, engine.cpp what a state holds). The page shows the engine's state as
// the engine gives it, numbers included; it formats no number of a run
// itself and reads no debugger's text.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function' ||
      typeof Worker !== 'function') {
    $('no-wasm').hidden = false;
    return;
  }
  $('app').hidden = false;

  const source = $('source');
  const gutter = $('gutter');
  const backdrop = $('backdrop');
  const output = $('output');
  const status = $('status');
  const history = $('history');
  const buttons = {};
  for (const id of ['run', 'continue', 'step', 'next', 'finish', 'back', 'reset', 'stop'])
    buttons[id] = $(id);
  const fields = {
    architecture: $('architecture'),
    seed: $('seed'),
    replications: $('replications'),
    precision: $('precision'),
    maxSteps: $('max-steps'),
  };

  // What the browser keeps: the program, its name and the options. Local
  // storage may be refused (a browser's private mode, or file:// pages in
  // some browsers): the page works without it.
  const KEYS = {program: 'tarvo.program', name: 'tarvo.name', options: 'tarvo.options'};
  const store = {
    get(key) {
      try { return window.localStorage.getItem(key); } catch (e) { return null; }
    },
    set(key, value) {
      try { window.localStorage.setItem(key, value); } catch (e) { /* not kept */ }
    },
  };

  const element = (tag, className, text) => {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  };

  // ---------------------------------------------------------------------
  // The run as the page knows it: the engine's last state, and the
  // breakpoints (lines) and watches (as the engine names them) that a run
  // of the program gets. With a run, the engine's lists are the truth.

  let ready = false;     // the engine runs
  let hasRun = false;    // the engine was asked for a run of the program as shown
  let state = null;      // the engine's last state
  let full = null;       // its last full state: the panes show it
  let warnings = [];     // given up to the current step
  const breakpoints = new Set();
  let watches = [];
  // The History slider's move: the step it is at, and the step on its way
  // to the engine; null when the engine is where the slider is.
  let sliding = null;
  // The engine holds a run of the program as shown: it was read.
  const engineRun = () => hasRun && state !== null && state.phase !== 'none' &&
    (state.phase === 'running' || state.breakpoints !== null);

  // ---------------------------------------------------------------------
  // The editor: line numbers in the gutter, each a button that sets or
  // deletes a breakpoint, and marks on the backdrop behind the text: the
  // line about to run, lines with warnings (their text after the line) and
  // the line of an error.

  const DEFAULT_NAME = 'program.s';
  let fileName = store.get(KEYS.name) || DEFAULT_NAME;
  let currentLine = null;
  let drawn = false;

  // line -> {warned, failed, notes: [text]}, from the warnings and the end.
  function marks() {
    const m = new Map();
    const mark = (line) => {
      if (!m.has(line)) m.set(line, {warned: false, failed: false, notes: []});
      return m.get(line);
    };
    for (const w of warnings) {
      if (w.line === null) continue;
      mark(w.line).warned = true;
      mark(w.line).notes.push(w.text.replace(/^.*?: warning: /, ''));
    }
    const error = state && state.end && state.end.error;
    if (error && error.line !== null) {
      mark(error.line).failed = true;
      mark(error.line).notes.push(error.reason);
    }
    return m;
  }

  function draw() {
    drawn = false;
    const lines = source.value.split('\n');
    const m = marks();
    const numbers = document.createDocumentFragment();
    const rows = document.createDocumentFragment();
    lines.forEach((text, i) => {
      const line = i + 1;
      const mark = m.get(line);
      const number = element('button', '', String(line));
      number.type = 'button';
      number.tabIndex = -1;
      number.dataset.line = String(line);
      number.setAttribute('aria-label', `Breakpoint at line ${line}`);
      number.setAttribute('aria-pressed', String(breakpoints.has(line)));
      const row = element('div', '', text);
      if (mark) {
        const kind = mark.failed ? 'failed' : 'warned';
        number.classList.add(kind);
        row.className = kind;
        row.appendChild(element('span', 'note', mark.notes.join('; ')));
      }
      if (breakpoints.has(line)) number.classList.add('breakpoint');
      numbers.appendChild(number);
      rows.appendChild(row);
    });
    gutter.replaceChildren(numbers);
    backdrop.replaceChildren(rows);
    const line = currentLine;
    currentLine = null;
    setCurrent(line);
    follow();
  }

  // Marks the line about to run (null: none).
  function setCurrent(line) {
    if (line === currentLine) return;
    const row = (n) => n === null ? null : backdrop.children[n - 1] || null;
    if (row(currentLine)) row(currentLine).classList.remove('current');
    currentLine = line;
    if (row(line)) row(line).classList.add('current');
  }

  // Draws at the next frame, once however many changes came before it.
  function redraw() {
    if (drawn) return;
    drawn = true;
    requestAnimationFrame(draw);
  }

  function follow() {
    gutter.scrollTop = source.scrollTop;
    backdrop.scrollTop = source.scrollTop;
    backdrop.scrollLeft = source.scrollLeft;
  }

  function showLine(line) {
    const height = source.scrollHeight / Math.max(1, source.value.split('\n').length);
    const top = (line - 1) * height;
    if (top < source.scrollTop || top > source.scrollTop + source.clientHeight - height)
      source.scrollTop = Math.max(0, top - source.clientHeight / 3);
    follow();
  }

  function setProgram(text, name) {
    source.value = text;
    fileName = name || DEFAULT_NAME;
    $('file-name').textContent = fileName;
    breakpoints.clear();
    programChanged();
    save();
    draw();
  }

  let saving = null;
  function save() {
    clearTimeout(saving);
    saving = null;
    store.set(KEYS.program, source.value);
    store.set(KEYS.name, fileName);
  }

  // The run was of the program before the change: it goes, and the panes
  // with it; the breakpoints and watches stay for the next run.
  function programChanged() {
    if (hasRun) send({type: 'drop'});
    hasRun = false;
  }

  source.addEventListener('input', () => {
    programChanged();
    redraw();
    clearTimeout(saving);
    saving = setTimeout(save, 300);
  });
  source.addEventListener('scroll', follow);
  window.addEventListener('pagehide', save);

  gutter.addEventListener('click', (e) => {
    const number = e.target.closest('button');
    if (!number) return;
    const line = Number(number.dataset.line);
    if (engineRun()) {
      send({type: 'break', line});
    } else {
      if (breakpoints.has(line)) breakpoints.delete(line);
      else breakpoints.add(line);
      draw();
    }
  });

  // Open, and drop: the file's text becomes the program.
  const picker = $('open-file');
  $('open').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files.length > 0) openFile(picker.files[0]);
    picker.value = '';
  });
  const editor = $('editor');
  editor.addEventListener('dragover', (e) => {
    e.preventDefault();
    editor.classList.add('drop');
  });
  editor.addEventListener('dragleave', () => editor.classList.remove('drop'));
  editor.addEventListener('drop', (e) => {
    e.preventDefault();
    editor.classList.remove('drop');
    if (e.dataTransfer.files.length > 0) openFile(e.dataTransfer.files[0]);
  });
  function openFile(file) {
    file.text().then((text) => setProgram(text, file.name),
                     () => { status.textContent = `${file.name} cannot be read.`; });
  }

  // ---------------------------------------------------------------------
  // The options: kept as typed, and handed to the engine as typed.

  function options() {
    const o = {};
    for (const [key, field] of Object.entries(fields)) o[key] = field.value.trim();
    return o;
  }
  function restoreOptions() {
    let kept = {};
    try { kept = JSON.parse(store.get(KEYS.options) || '{}'); } catch (e) { kept = {}; }
    for (const [key, field] of Object.entries(fields))
      if (typeof kept[key] === 'string') field.value = kept[key];
  }
  for (const field of Object.values(fields))
    field.addEventListener('change', () => store.set(KEYS.options, JSON.stringify(options())));

  // ---------------------------------------------------------------------
  // The panes.

  // The Output pane holds at most this much of the run's text, its end,
  // shown once a frame however many states changed it.
  const OUTPUT_KEPT = 256 * 1024;
  let outputText = '';
  let outputCut = false;
  let outputShown = true;

  // While a move goes on, once a frame; at a stop, at once.
  function takeOutput(o, cut, now) {
    if (o.reset || o.text !== '') {
      outputText = o.reset ? o.text : outputText + o.text;
      outputCut = o.reset ? cut : outputCut || cut;
      if (outputText.length > OUTPUT_KEPT) {
        outputText = outputText.slice(outputText.length - OUTPUT_KEPT / 2);
        outputCut = true;
      }
      if (outputShown && !now) requestAnimationFrame(showOutput);
      outputShown = false;
    }
    if (now && !outputShown) showOutput();
  }
  // While a move goes on, the pane shows the text's last 16 KiB, which a
  // frame lays out in good time; at a stop, all that it holds.
  const OUTPUT_RUNNING = 16 * 1024;
  function showOutput() {
    outputShown = true;
    const running = state !== null && state.phase === 'running';
    const shown = running && outputText.length > OUTPUT_RUNNING
      ? outputText.slice(outputText.indexOf('\n', outputText.length - OUTPUT_RUNNING) + 1)
      : outputText;
    const cut = outputCut || shown.length < outputText.length;
    output.textContent = (cut ? '… (earlier output is not shown)\n' : '') + shown;
    output.scrollTop = output.scrollHeight;
  }

  function takeWarnings(w) {
    if (!w.reset && w.list.length === 0) return false;
    warnings = w.reset ? w.list.slice() : warnings.concat(w.list);
    const list = $('warnings');
    if (w.reset) list.replaceChildren();
    for (const item of w.list) list.appendChild(element('li', '', item.text));
    return true;
  }

  const hex = $('hex');
  const valueOf = (v) => hex.checked ? v.hex : v.text;

  // The registers, four to a row (two in hexadecimal): the integer ones,
  // the float ones, then pc, sp, fp and ra; those that the last step wrote
  // are highlighted.
  function showRegisters() {
    const table = $('registers');
    const rows = document.createDocumentFragment();
    const registers = full ? full.registers : [];
    const groups = [[], [], []];
    const columns = hex.checked ? 2 : 4;
    for (const r of registers) groups[/^r\d/.test(r.name) ? 0 : /^f\d/.test(r.name) ? 1 : 2].push(r);
    for (const group of groups) {
      for (let i = 0; i < group.length; i += columns) {
        const tr = element('tr');
        for (const r of group.slice(i, i + columns)) {
          const name = element('th', r.written ? 'changed' : '', r.name);
          name.scope = 'row';
          const value = element('td', r.written ? 'changed' : '', valueOf(r));
          value.dataset.register = r.name;
          if (r.written) value.appendChild(element('span', 'visually-hidden', ' (written)'));
          tr.append(name, value);
        }
        rows.appendChild(tr);
      }
    }
    table.replaceChildren(rows);
    const last = full && full.last_step;
    $('last-step').textContent = !last ? '' :
      `Last step: line ${last.line}, ${last.source}` +
      (last.writes.length ? `; wrote ${last.writes.join(', ')}` : '') +
      (last.reads.length ? `; read ${last.reads.join(', ')}` : '') + '.';
  }

  function showMemory() {
    const memory = full ? full.memory : {error: null, blocks: []};
    $('memory-error').textContent = memory.error || '';
    const blocks = document.createDocumentFragment();
    for (const b of memory.blocks) {
      const table = element('table', 'words');
      table.appendChild(element('caption', '', b.title));
      for (const w of b.words) {
        const tr = element('tr');
        if (w.read) tr.classList.add('read');
        if (w.written) tr.classList.add('written');
        tr.dataset.address = w.address;
        const marks = w.marks.join(' ');
        const access = [w.read ? 'read' : '', w.written ? 'written' : ''].filter(Boolean).join(', ');
        tr.append(element('td', 'pointer', marks ? `${marks} →` : ''),
                  element('th', '', w.address),
                  element('td', 'value', valueOf(w)),
                  element('td', 'kind', w.kind === 'nothing' ? '' : w.kind),
                  element('td', 'access', access));
        tr.firstChild.nextSibling.scope = 'row';
        table.appendChild(tr);
      }
      blocks.appendChild(table);
    }
    $('memory').replaceChildren(blocks);
  }

  // The frames as bt lists them, innermost first.
  function showCalls() {
    const calls = full && full.phase !== 'none' ? full.calls : undefined;
    const list = $('calls');
    list.replaceChildren();
    for (const f of calls ? calls.frames : []) {
      const item = element('li');
      item.append(element('span', 'number', f.number), ' ', element('span', 'function', f.function),
                  ` at ${f.where}, sp ${f.sp} fp ${f.fp}`);
      list.appendChild(item);
    }
    $('calls-note').textContent =
      calls === undefined ? '' :
      calls === null ? 'tarvo knows no calls of this program: it declares no function and ' +
                       'has made no call yet.' :
      calls.open === 0 ? 'No call is open.' : '';
  }

  function showWatches() {
    $('watch-message').textContent = full && full.watch_message || '';
    const list = $('watches');
    list.replaceChildren();
    for (const w of full && full.watches ? full.watches : []) {
      const item = element('li', '', `${w.name} = ${w.text}`);
      if (w.hits !== '0') item.appendChild(element('span', 'hits', ` (changed ${w.hits} ×)`));
      const remove = element('button', 'remove', '×');
      remove.type = 'button';
      remove.setAttribute('aria-label', `Delete watch ${w.number}`);
      remove.addEventListener('click', () => send({type: 'unwatch', number: w.number}));
      item.appendChild(remove);
      list.appendChild(item);
    }
    if (!engineRun())
      for (const name of watches) list.appendChild(element('li', 'pending', `${name} (at the next run)`));
  }

  function showHistory() {
    const s = hasRun && state ? state : null;
    const moving = !s || s.phase === 'running' || s.phase === 'none';
    if (!sliding) {
      history.min = s ? String(s.low) : '0';
      history.max = s ? String(s.high) : '0';
      history.value = s ? String(s.step) : '0';
    }
    history.disabled = moving || s.high === s.low;
    const position = s && s.phase !== 'none' ? `step ${s.steps} of ${s.high_text}` : '';
    $('position').textContent = position;
    history.setAttribute('aria-valuetext', position || 'no run');
  }

  function showButtons() {
    const running = state !== null && state.phase === 'running';
    const phase = hasRun && state ? state.phase : 'none';
    const idle = ready && !running && unanswered === 0;
    buttons.run.disabled = !idle;
    buttons.reset.disabled = !idle;
    buttons.continue.disabled = !idle || phase === 'ended';
    buttons.step.disabled = !idle || phase === 'ended';
    buttons.next.disabled = !idle || phase === 'ended';
    buttons.finish.disabled = !idle || phase !== 'stopped' || full === null || !full.calls ||
      full.calls.open === 0;
    buttons.back.disabled = !idle || phase === 'none' || state.step <= state.low;
    buttons.stop.disabled = !running && unanswered === 0;
    for (const field of Object.values(fields)) field.disabled = running;
  }

  function showStatus() {
    const s = state;
    if (!s) return;
    if (s.phase === 'running') {
      status.textContent = `Running: ${s.steps} steps, replication ${s.replication}.`;
      return;
    }
    if (s.message) {
      status.textContent = s.message;
      return;
    }
    if (s.end !== null) return showEnd(s);
    if (!hasRun || s.phase === 'none') {
      status.textContent = 'Ready: Run runs the program, Step and Reset start it step by step.';
      return;
    }
    const next = s.line !== null ? `line ${s.line} is next` : 'no instruction is next';
    const after = `after ${s.steps} steps`;
    switch (s.stop.reason) {
    case 'start':
      status.textContent = `At the start of the run: ${next}.`;
      break;
    case 'breakpoint':
      status.textContent = `Breakpoint ${s.stop.number} at line ${s.line}, ${after}.`;
      break;
    case 'watch':
      status.textContent = s.stop.changes.map((c) =>
        `Watch ${c.number}: ${c.name} changed from ${c.old} to ${c.new} by line ${c.line}`)
        .join('; ') + `; ${next}.`;
      break;
    case 'stop':
      status.textContent = s.line !== null ? `Stopped before line ${s.line}, ${after}.`
                                           : `Stopped ${after}.`;
      break;
    case 'history':
      status.textContent = `At step ${s.steps} of ${s.high_text}: ${next}.`;
      break;
    case 'returned':
      status.textContent = `Run till exit from ${s.stop.function} (called at line ${s.stop.line}): ` +
        `${next}` + s.stop.values.map((v) => `, ${v.name} = ${v.text}`).join('') + '.';
      break;
    case 'replication':
      status.textContent = `Replication ${s.replication} of ${s.replications} started: ${next}.`;
      break;
    default:
      status.textContent = `${{back: 'Stepped back', next: 'Stepped over'}[s.stop.reason] ||
                              'Stepped'}: ${next}, ${after}.`;
    }
  }

  function showEnd(s) {
    const end = s.end;
    const steps = `${s.steps} steps (replications: ${s.replication})`;
    if (end.stopped_by === 'none' || end.stopped_by === 'read error')
      status.textContent = `Not run (status ${end.status}): see the error.`;
    else
      status.textContent = `Ended by ${end.stopped_by}, status ${end.status}, after ${steps}.`;
  }

  // A state from the engine: what a move changed, and with a full state
  // the panes.
  function take(s) {
    state = s;
    takeOutput(s.output, s.output_cut, s.full);
    let changed = takeWarnings(s.warnings);
    const error = s.end && s.end.error;
    $('error').textContent = error ? error.message : '';
    if (s.full) {
      full = s;
      if (s.breakpoints !== null) {
        const lines = new Set(s.breakpoints.map((b) => b.line));
        changed = changed || lines.size !== breakpoints.size ||
          [...lines].some((l) => !breakpoints.has(l));
        breakpoints.clear();
        for (const l of lines) breakpoints.add(l);
        watches = s.watches.map((w) => w.name);
      }
      showRegisters();
      showMemory();
      showCalls();
      showWatches();
      if (sliding && sliding.to === sliding.sent) sliding = null;
      else if (sliding) send({type: 'to', step: sliding.sent = sliding.to});
    }
    if (changed || (error && error.line !== null)) draw();
    const line = s.phase === 'ended' ? null : s.line;
    setCurrent(line);
    if (s.full && line !== null) showLine(line);
    if (error && error.line !== null) showLine(error.line);
    showHistory();
    showButtons();
    showStatus();
  }

  // ---------------------------------------------------------------------
  // The engine's worker, from the page's own text: a page opened from disk
  // may fetch nothing, not even a file beside it.

  let worker = null;

  function decode(base64) {
    const text = atob(base64.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function startWorker() {
    const code = $('worker-source').textContent;
    const url = URL.createObjectURL(new Blob([code], {type: 'text/javascript'}));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = (e) => receive(e.data);
    worker.onerror = (e) => failure(e.message);
    const wasm = decode($('engine-wasm').textContent);
    worker.postMessage({type: 'init', wasm: wasm.buffer}, [wasm.buffer]);
  }

  // The messages that move the run, sent and not answered yet: until they
  // are, the controls wait.
  // The app is busy (aria-busy) while any message waits for its answer.
  const MOVES = new Set(['load', 'drop', 'go', 'next', 'finish', 'back', 'to', 'stop']);
  let unanswered = 0;
  let waiting = 0;
  function send(m) {
    worker.postMessage(m);
    setWaiting(waiting + 1);
    if (!MOVES.has(m.type)) return;
    ++unanswered;
    showButtons();
  }
  function setWaiting(n) {
    waiting = n;
    $('app').setAttribute('aria-busy', String(waiting > 0));
  }

  // An engine that failed is replaced by a new one; the status says so.
  let failed = '';
  function failure(message) {
    worker.terminate();
    ready = hasRun = false;
    state = full = null;
    unanswered = 0;
    setWaiting(0);
    sliding = null;
    showButtons();
    showHistory();
    failed = `The engine failed (${message}) and started again.`;
    status.textContent = failed;
    startWorker();
  }

  function receive(m) {
    switch (m.type) {
    case 'ready':
      if (fields.architecture.options.length === 0) {
        for (const letter of m.architectures) fields.architecture.add(new Option(letter, letter));
        restoreOptions();
      }
      ready = true;
      showButtons();
      status.textContent = failed || 'Ready.';
      failed = '';
      break;
    case 'state':
      if (MOVES.has(m.answer)) --unanswered;
      if (m.answer !== null) setWaiting(waiting - 1);
      take(m.state);
      break;
    case 'failure':
      failure(m.message);
      break;
    }
  }

  // A run of the program as shown, with the breakpoints and watches: Run,
  // Reset, and Step or Continue before any run.
  function load(atStart) {
    save();
    hasRun = true;
    sliding = null;
    send({type: 'load', program: source.value, name: fileName, options: options(),
          breakpoints: [...breakpoints], watches, address: $('address').value.trim(), atStart});
  }

  buttons.run.addEventListener('click', () => {
    load(false);
    send({type: 'go', count: 0});
  });
  buttons.reset.addEventListener('click', () => load(true));
  for (const [id, count] of [['continue', 0], ['step', 1]]) {
    buttons[id].addEventListener('click', () => {
      if (!hasRun) load(false);
      send({type: 'go', count});
    });
  }
  for (const type of ['next', 'finish']) {
    buttons[type].addEventListener('click', () => {
      if (!hasRun) load(false);
      send({type});
    });
  }
  buttons.back.addEventListener('click', () => send({type: 'back', count: 1}));
  buttons.stop.addEventListener('click', () => send({type: 'stop'}));

  // The History slider: the step it is moved to goes to the engine, one at a
  // time; while one is on its way, the latest step waits for it.
  history.addEventListener('input', () => {
    const to = Number(history.value);
    if (sliding) {
      sliding.to = to;
    } else {
      sliding = {to, sent: to};
      send({type: 'to', step: to});
    }
  });

  $('watch-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const text = $('watch').value.trim();
    if (text === '') return;
    if (!hasRun) load(true);
    send({type: 'watch', text});
    $('watch').value = '';
  });

  const address = $('address');
  address.addEventListener('change', () => {
    if (hasRun) send({type: 'view', address: address.value.trim()});
  });
  hex.addEventListener('change', () => {
    showRegisters();
    showMemory();
  });

  // The program kept from the last visit, or the example.
  const kept = store.get(KEYS.program);
  if (kept !== null) setProgram(kept, store.get(KEYS.name));
  else setProgram($('example').textContent, 'sum.s');
  showButtons();
  showCalls();
  startWorker();
})();
