// The page's "mdict" handler over the app's web channel: mdictBridge.post(event, value).
// Messages sent before the channel is up wait in order. A declared global, so no element id
// of the entry can shadow it.
var mdictBridge = (function () {
    'use strict';
    var target = null;
    var waiting = [];
    function send(message) {
        if (target)
            target.post(message);
        else
            waiting.push(message);
    }
    if (typeof qt !== 'undefined' && qt.webChannelTransport && typeof QWebChannel === 'function') {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            target = channel.objects.mdict || null;
            if (!target)
                return;
            var pending = waiting;
            waiting = [];
            pending.forEach(send);
        });
    }
    return {
        post: function (event, value) {
            send([String(event), value]);
        }
    };
})();
