// The page: the program editor, the options, the controls and the panes,
// over the engine in a Web Worker (worker.js says which messages go between
// them). The page shows the engine's state as the engine gives it, numbers
// included; it formats no number of a run itself.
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
  const runButton = $('run');
  const stopButton = $('stop');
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

  // ---------------------------------------------------------------------
  // The editor: line numbers in the gutter, and marks on the backdrop
  // behind the text: the line about to run, lines with warnings (their
  // text after the line) and the line of an error.

  const DEFAULT_NAME = 'program.s';
  let fileName = store.get(KEYS.name) || DEFAULT_NAME;
  const marks = new Map();  // line -> {warned, failed, notes: [text]}
  let currentLine = null;
  let drawn = false;

  function mark(line) {
    if (!marks.has(line)) marks.set(line, {warned: false, failed: false, notes: []});
    return marks.get(line);
  }

  function clearMarks() {
    marks.clear();
    setCurrent(null);
  }

  function draw() {
    drawn = false;
    const lines = source.value.split('\n');
    const numbers = document.createDocumentFragment();
    const rows = document.createDocumentFragment();
    lines.forEach((text, i) => {
      const line = i + 1;
      const m = marks.get(line);
      const number = document.createElement('div');
      number.textContent = String(line);
      const row = document.createElement('div');
      row.textContent = text;
      if (m) {
        const kind = m.failed ? 'failed' : 'warned';
        number.className = kind;
        row.className = kind;
        const note = document.createElement('span');
        note.className = 'note';
        note.textContent = m.notes.join('; ');
        row.appendChild(note);
      }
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
    clearMarks();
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

  source.addEventListener('input', () => {
    clearMarks();
    redraw();
    clearTimeout(saving);
    saving = setTimeout(save, 300);
  });
  source.addEventListener('scroll', follow);
  window.addEventListener('pagehide', save);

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
  // shown once a frame however many slices wrote to it.
  const OUTPUT_KEPT = 256 * 1024;
  let outputText = '';
  let outputCut = false;
  let outputShown = true;

  function appendOutput(text, cut) {
    outputText = cut ? text : outputText + text;
    outputCut = outputCut || cut;
    if (outputText.length > OUTPUT_KEPT) {
      outputText = outputText.slice(outputText.length - OUTPUT_KEPT / 2);
      outputCut = true;
    }
    if (outputShown) requestAnimationFrame(showOutput);
    outputShown = false;
  }
  function showOutput() {
    outputShown = true;
    output.textContent = (outputCut ? '… (earlier output is not shown)\n' : '') + outputText;
    output.scrollTop = output.scrollHeight;
  }

  function addWarning(w) {
    const item = document.createElement('li');
    item.textContent = w.text;
    $('warnings').appendChild(item);
    if (w.line !== null) mark(w.line).notes.push(w.text.replace(/^.*?: warning: /, ''));
    if (w.line !== null) mark(w.line).warned = true;
  }

  function showEnd(state) {
    const end = state.end;
    const steps = `${state.steps} steps (replications: ${state.replication})`;
    if (end.stopped_by === 'stop') {
      status.textContent = state.line !== null
        ? `Stopped before line ${state.line}, after ${steps}.`
        : `Stopped after ${steps}.`;
      setCurrent(state.line);
    } else if (end.stopped_by === 'none' || end.stopped_by === 'read error') {
      status.textContent = `Not run (status ${end.status}): see the error.`;
    } else {
      status.textContent = `Ended by ${end.stopped_by}, status ${end.status}, after ${steps}.`;
    }
    if (end.error !== null) {
      $('error').textContent = end.error.message;
      if (end.error.line !== null) {
        const m = mark(end.error.line);
        m.failed = true;
        m.notes.push(end.error.reason);
        setCurrent(null);
        draw();
        showLine(end.error.line);
      }
    }
  }

  // ---------------------------------------------------------------------
  // The engine's worker, from the page's own text: a page opened from disk
  // may fetch nothing, not even a file beside it.

  let worker = null;
  let running = false;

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

  // An engine that failed is replaced by a new one; the status says so.
  let failed = '';
  function failure(message) {
    worker.terminate();
    setRunning(false);
    runButton.disabled = true;
    failed = `The engine failed (${message}) and started again.`;
    status.textContent = failed;
    startWorker();
  }

  function setRunning(on) {
    running = on;
    runButton.disabled = on;
    stopButton.disabled = !on;
    for (const field of Object.values(fields)) field.disabled = on;
  }

  function receive(m) {
    switch (m.type) {
    case 'ready':
      if (fields.architecture.options.length === 0) {
        for (const letter of m.architectures) fields.architecture.add(new Option(letter, letter));
        restoreOptions();
      }
      runButton.disabled = false;
      status.textContent = failed || 'Ready.';
      failed = '';
      break;
    case 'state': {
      const state = m.state;
      if (state.output !== '') appendOutput(state.output, state.output_cut);
      for (const w of state.warnings) addWarning(w);
      if (state.warnings.length > 0) draw();
      if (state.end !== null) {
        setRunning(false);
        setCurrent(null);
        showEnd(state);
      } else {
        setCurrent(state.line);
        status.textContent = `Running: ${state.steps} steps, replication ${state.replication}.`;
      }
      break;
    }
    case 'failure':
      failure(m.message);
      break;
    }
  }

  runButton.addEventListener('click', () => {
    save();
    clearMarks();
    outputText = '';
    outputCut = false;
    showOutput();
    $('error').textContent = '';
    $('warnings').replaceChildren();
    setRunning(true);
    status.textContent = 'Running…';
    worker.postMessage({type: 'start', program: source.value, name: fileName, options: options()});
  });
  stopButton.addEventListener('click', () => {
    if (running) worker.postMessage({type: 'stop'});
  });

  // The program kept from the last visit, or the example.
  const kept = store.get(KEYS.program);
  if (kept !== null) setProgram(kept, store.get(KEYS.name));
  else setProgram($('example').textContent, 'sum.s');
  startWorker();
})();
