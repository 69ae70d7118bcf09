/* The site works offline too (opened from build/site/ without a network):
   pkgdown's own script calls libraries that its pages load from CDNs, and
   stops at the first one missing. Where one did not load, a small stand-in
   takes its place: a table of contents built from the headings, and no
   sticky navbar, copy buttons, search suggestions or highlighting of search
   terms. Online, the real libraries load first and nothing here runs. */
(function($) {
  if (!$) return;
  if (!$.fn.headroom) $.fn.headroom = function() { return this; };
  if (!$.fn.autocomplete) $.fn.autocomplete = function() { return this; };
  if (!window.ClipboardJS) window.ClipboardJS = { isSupported: function() { return false; } };
  if (!window.Mark) window.Mark = function() { this.mark = function() {}; };
  if (!window.Toc) {
    window.Toc = {
      init: function(options) {
        var $nav = options.$nav;
        if (!$nav || !$nav.length) return;
        var $list = $('<ul class="nav nav-pills flex-column"></ul>');
        options.$scope.filter("h2, h3").each(function(i, heading) {
          var id = heading.id || (heading.parentElement && heading.parentElement.id);
          if (!id) return;
          var $item = $('<li class="nav-item"></li>');
          var $link = $('<a class="nav-link"></a>').attr("href", "#" + id)
            .text($(heading).clone().children(".anchor").remove().end().text().trim());
          if (heading.tagName === "H3") $link.addClass("ms-3");
          $list.append($item.append($link));
        });
        $nav.append($list);
      }
    };
  }
})(window.jQuery || window.$);
