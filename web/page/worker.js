// The page's worker: it holds the engine (engine.cpp in WebAssembly; the
// emscripten module whose factory createEngine comes before this file in
// the worker's source) and runs the program in slices, so that the page
// never waits on a run and a Stop is seen between two slices.
//
// Messages from the page:
//   {type: "init", wasm}        the engine's WebAssembly, an ArrayBuffer
//   {type: "start", program, name, options}
//                               reads the program and runs it; options holds
//                               the fields as typed: architecture, seed,
//                               replications, precision, maxSteps
//   {type: "stop"}              ends the run between two slices
// Messages to the page:
//   {type: "ready", architectures}   the engine runs; the architectures'
//                                    letters
//   {type: "state", state}      the engine's state (engine.cpp says what it
//                               holds) after reading and after each slice
//   {type: "failure", message}  the engine failed; the page starts a new
//                               worker
/* global createEngine */
'use strict';

// A slice aims at this many milliseconds, well inside 50.
const SLICE_MS = 20;

let engine = null;
let running = false;
let stopAsked = false;
let budget = 10000;  // instructions of the next slice

// Each slice is a task of its own: the page's messages come in between.
const next = new MessageChannel();
next.port1.onmessage = slice;

function fail(error) {
  running = false;
  self.postMessage({type: 'failure', message: String(error && error.message || error)});
}

function post(text) {
  const state = JSON.parse(text);
  self.postMessage({type: 'state', state});
  return state;
}

function slice() {
  if (!running) return;
  try {
    let state;
    if (stopAsked) {
      state = post(engine.stop());
    } else {
      const begin = performance.now();
      const text = engine.run(budget);
      const spent = Math.max(performance.now() - begin, 0.05);
      budget = Math.round(Math.min(budget * 8, Math.max(1000, budget * SLICE_MS / spent)));
      state = post(text);
    }
    running = state.phase !== 'ended';
    if (running) next.port2.postMessage(null);
  } catch (error) {
    fail(error);
  }
}

self.onmessage = (event) => {
  const m = event.data;
  try {
    switch (m.type) {
    case 'init':
      createEngine({wasmBinary: new Uint8Array(m.wasm)}).then((module) => {
        const text = ['string', 'string', 'string', 'string', 'string', 'string', 'string'];
        engine = {
          start: module.cwrap('tarvo_start', 'string', text),
          run: module.cwrap('tarvo_run', 'string', ['number']),
          stop: module.cwrap('tarvo_stop', 'string', []),
        };
        const architectures = JSON.parse(module.ccall('tarvo_architectures', 'string', [], []));
        self.postMessage({type: 'ready', architectures});
      }, fail);
      break;
    case 'start': {
      const o = m.options;
      const sliced = running;  // a slice is already on its way
      stopAsked = false;
      const state = post(engine.start(m.program, m.name, o.architecture, o.seed,
                                      o.replications, o.precision, o.maxSteps));
      running = state.phase !== 'ended';
      if (running && !sliced) next.port2.postMessage(null);
      break;
    }
    case 'stop':
      stopAsked = true;
      break;
    }
  } catch (error) {
    fail(error);
  }
};
