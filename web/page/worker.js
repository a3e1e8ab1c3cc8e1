// The page's worker: it holds the engine (engine.cpp in WebAssembly; the
// emscripten module whose factory createEngine comes before this file in
// the worker's source) and runs each move forwards in slices, so that the
// page never waits on a run and a Stop is seen between two slices.
//
// Messages from the page, taken in order:
//   {type: "init", wasm}        the engine's WebAssembly, an ArrayBuffer
//   {type: "load", program, name, options, breakpoints, watches, atStart}
//                               reads the program and starts its run,
//                               stopped before its first instruction (for
//                               the user where atStart: Reset); options holds
//                               the fields as typed: architecture, seed,
//                               replications, precision, maxSteps; then sets
//                               the breakpoints (lines) and watches (as typed)
//   {type: "drop"}              forgets the run
//   {type: "go", count}         continue (0) or step count instructions
//   {type: "next"}, {type: "finish"}
//                               next: a step, over a call that it makes;
//                               finish: until the innermost call returns
//   {type: "back", count}       back count instructions
//   {type: "to", step}          the History slider: to that step
//   {type: "stop"}              ends the move between two slices
//   {type: "break", line}       sets or deletes the breakpoints of a line
//   {type: "watch", text}, {type: "unwatch", number}
//   {type: "view", address}     the Memory pane's address, "" for sp and fp
// A move forwards that goes on ends first when another move comes.
// Messages to the page:
//   {type: "ready", architectures}   the engine runs; the architectures'
//                                    letters
//   {type: "state", state, answer}
//                               the engine's state (engine.cpp says what it
//                               holds): after each message but init, answer
//                               being the message's type, and after each
//                               slice, answer null
//   {type: "failure", message}  the engine failed; the page starts a new
//                               worker
/* global createEngine */
'use strict';

// A slice aims at this many milliseconds, well inside 50.
const SLICE_MS = 20;

let engine = null;
let running = false;  // a move forwards goes on
let budget = 10000;   // instructions of the next slice

// Each slice is a task of its own: the page's messages come in between.
const next = new MessageChannel();
next.port1.onmessage = slice;

function fail(error) {
  running = false;
  self.postMessage({type: 'failure', message: String(error && error.message || error)});
}

// Hands a state to the page, as the answer to a message of the page's or
// after a slice; a move goes on in slices while the state says so.
function post(text, answer = null) {
  const state = JSON.parse(text);
  self.postMessage({type: 'state', state, answer});
  const was = running;
  running = state.phase === 'running';
  if (running && !was) next.port2.postMessage(null);
  return state;
}

function slice() {
  if (!running) return;
  try {
    const begin = performance.now();
    const text = engine.run(budget);
    const spent = Math.max(performance.now() - begin, 0.05);
    budget = Math.round(Math.min(budget * 8, Math.max(1000, budget * SLICE_MS / spent)));
    running = false;
    post(text);
  } catch (error) {
    fail(error);
  }
}

function init(wasm) {
  createEngine({wasmBinary: new Uint8Array(wasm)}).then((module) => {
    const s = 'string';
    const n = 'number';
    engine = {
      load: module.cwrap('tarvo_load', s, [s, s, s, s, s, s, s, n]),
      drop: module.cwrap('tarvo_drop', s, []),
      go: module.cwrap('tarvo_go', s, [n]),
      next: module.cwrap('tarvo_next', s, []),
      finish: module.cwrap('tarvo_finish', s, []),
      run: module.cwrap('tarvo_run', s, [n]),
      stop: module.cwrap('tarvo_stop', s, []),
      back: module.cwrap('tarvo_back', s, [n]),
      to: module.cwrap('tarvo_to', s, [n]),
      break: module.cwrap('tarvo_break', s, [n]),
      watch: module.cwrap('tarvo_watch', s, [s, n]),
      unwatch: module.cwrap('tarvo_unwatch', s, [n]),
      view: module.cwrap('tarvo_view', s, [s]),
    };
    const architectures = JSON.parse(module.ccall('tarvo_architectures', s, [], []));
    self.postMessage({type: 'ready', architectures});
  }, fail);
}

// A move that goes on ends where it is before another command moves the run.
function halt() {
  if (running) engine.stop();
  running = false;
}

function answer(m) {
  switch (m.type) {
  case 'init': return init(m.wasm);
  case 'load': {
    halt();
    const o = m.options;
    // Every state goes to the page, which takes each one's changes.
    let text = engine.load(m.program, m.name, o.architecture, o.seed, o.replications,
                           o.precision, o.maxSteps, m.atStart ? 1 : 0);
    for (const line of m.breakpoints) post(text), text = engine.break(line);
    for (const watch of m.watches) post(text), text = engine.watch(watch, 1);
    post(text);
    return engine.view(m.address || '');
  }
  case 'drop': halt(); return engine.drop();
  case 'go':
  case 'next':
  case 'finish':
    halt();
    budget = 10000;
    return m.type === 'go' ? engine.go(m.count) : engine[m.type]();
  case 'back': halt(); return engine.back(m.count);
  case 'to': halt(); return engine.to(m.step);
  case 'stop': running = false; return engine.stop();
  // Breakpoints, watches and the view may change while a move goes on:
  // the next slice goes on from there.
  case 'break': return engine.break(m.line);
  case 'watch': return engine.watch(m.text, 0);
  case 'unwatch': return engine.unwatch(m.number);
  case 'view': return engine.view(m.address);
  }
}

self.onmessage = (event) => {
  try {
    const text = answer(event.data);
    if (text !== undefined) post(text, event.data.type);
  } catch (error) {
    fail(error);
  }
};
