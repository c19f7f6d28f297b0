// Runs in every page of the window before the page's own scripts. It receives
// the shell's channel deliveries and holds them until the page's bridge module
// attaches; ordering and release are the bridge module's work. The shell calls
// this function with the names of the commands whose answers the page reads as
// columns, which the page's bridge then asks for on their own route.
(function (columnCommands) {
  if (window.__quillmoor) return;
  var pending = [];
  var sink = null;
  function deliver(item) {
    if (sink) sink(item);
    else pending.push(item);
  }
  Object.defineProperty(window, '__quillmoor', {
    value: Object.freeze({
      columnCommands: Object.freeze(columnCommands.slice()),
      message: function (id, index, json) {
        deliver({ id: id, index: index, json: json });
      },
      end: function (id, end) {
        deliver({ id: id, end: end });
      },
      attach: function (fn) {
        sink = fn;
        var held = pending;
        pending = [];
        for (var i = 0; i < held.length; i++) fn(held[i]);
      },
    }),
  });
})
