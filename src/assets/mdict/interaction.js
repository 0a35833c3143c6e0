// The one script of an MDict entry page. It turns taps on the links the page kept into events
// of the "mdict" handler (lookup, audio, external), reports whether the page is scrolled to its
// top and reports a resource that failed to load once. Only trusted (user) events count.
(function () {
    'use strict';
    var post = mdictBridge.post;

    function schemeOf(href) {
        var m = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(href);
        return m ? m[1].toLowerCase() : '';
    }

    function scrollToAnchor(name) {
        if (!name)
            return;
        var target = document.getElementById(name) || document.getElementsByName(name)[0];
        if (target && target.scrollIntoView)
            target.scrollIntoView();
    }

    document.addEventListener('click', function (event) {
        if (!event.isTrusted)
            return;
        var node = event.target;
        while (node && !(node.tagName === 'A' && node.hasAttribute('href')))
            node = node.parentElement;
        if (!node)
            return;
        event.preventDefault();
        var href = node.getAttribute('href').trim();
        if (href.charAt(0) === '#') {
            scrollToAnchor(decodeURIComponent(href.substring(1)));
            return;
        }
        var scheme = schemeOf(href);
        if (scheme === 'entry' || scheme === 'bword') {
            var word = href.substring(scheme.length + 1).replace(/^\/\//, '').replace(/\/$/, '');
            post('lookup', word);
        } else if (scheme === 'sound') {
            post('audio', 'sound' + href.substring(scheme.length));
        } else if (scheme === 'http' || scheme === 'https') {
            post('external', node.href);
        }
    }, true);

    var missingSent = false;
    window.addEventListener('error', function (event) {
        var t = event.target;
        if (missingSent || !t || t === window || !t.tagName)
            return;
        missingSent = true;
        post('missing', true);
    }, true);

    var lastTop = null;
    function reportTop() {
        var top = (window.scrollY || document.documentElement.scrollTop || 0) <= 1;
        if (top !== lastTop) {
            lastTop = top;
            post('top', top);
        }
    }
    window.addEventListener('scroll', reportTop, { passive: true });
    reportTop();
})();
