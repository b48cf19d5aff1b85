// Under node, the tests see the process's environment (GoogleTest's shard
// variables, say), which emscripten does not pass on by itself.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(() => {
  if (typeof process === 'object') Object.assign(ENV, process.env);
});
