#!/usr/bin/env python3
"""Writes a synthetic preview site in the shape the design tool writes.

The site has the start pages, "data/document.js" listing every page as a quoted ".html"
value, one HTML page (with a UTF-8 byte-order mark) and one "data.js" with a
`new Date(<ms>)` time stamp per page under files/, style sheets, scripts, and images under
images/<page>/ of realistic sizes; some pages use other pages' images; page names are
mostly Chinese. The output depends only on the options: the same seed and page count give
the same bytes.

Page i is made from its own random stream (seed, i), so removing or editing one page
leaves every other page as it was, and --time changes nothing but the time stamps.

  sitegen.py --out DIR [--pages N] [--seed S] [--time MS] [--image-scale F]
             [--edit I,...] [--remove I,...] [--list FILE]

--list FILE writes a description of the site as JSON (pages, reachable files, files that
no link reaches, links to missing files) for tests and benchmarks.
"""

import argparse
import json
import os
import random
import shutil
import struct
import sys
import zlib

BOM = "\ufeff"

WORDS = [
    "首页", "登录", "注册", "个人中心", "修改密码", "用户管理", "角色管理", "权限管理",
    "产品列表", "产品详情", "订单管理", "订单详情", "数据概览", "仪表盘", "系统设置",
    "消息中心", "客户管理", "客户详情", "合同管理", "审批流程", "报表中心", "日志查询",
    "部门管理", "员工列表", "新增_编辑员工", "帮助中心", "版本记录", "流程图", "店铺详情",
    "授信申请", "还款记录", "银行卡管理", "实名认证", "企业认证", "支付申请", "门户站点",
]
ASCII_WORDS = ["overview", "settings", "page", "report", "dashboard"]

# Shared scripts every page loads (resources/scripts/axure/<name>.js).
AXURE_SCRIPTS = [
    "axQuery", "globals", "annotation", "axQuery.std", "doc", "events", "recording",
    "action", "expr", "geometry", "flyout", "model", "repeater", "sto", "utils.temp",
    "variables", "drag", "move", "visibility", "style", "adaptive", "tree", "init.temp",
    "legacy", "viewer", "math", "jquery.nicescroll.min",
]

SHARED_IMAGES = ["transparent.gif", "resize.svg", "close_x.svg", "close_x_minimize.svg",
                 "caret_down.svg", "overflow-icon.svg", "favicon_play.ico", "note.gif",
                 "newwindow.gif"]


def page_rng(seed, i):
    return random.Random(seed * 1000003 + i * 7919 + 17)


def make_names(seed, count):
    """Page file names (without .html): Chinese words, a few ASCII ones, full-width
    brackets, and "_1", "_2" suffixes for repeated names, as the design tool writes."""
    rng = random.Random(seed)
    names, seen = [], {}
    for i in range(count):
        r = rng.random()
        if r < 0.1:
            base = "%s_%d" % (rng.choice(ASCII_WORDS), i)
        elif r < 0.2:
            base = "%s（%s）" % (rng.choice(WORDS), rng.choice(WORDS))
        else:
            base = rng.choice(WORDS)
        n = seen.get(base, 0)
        seen[base] = n + 1
        names.append(base if n == 0 else "%s_%d" % (base, n))
    return names


def png_bytes(rng, target):
    """A valid PNG of random pixels whose size is close to target bytes."""
    width = max(8, min(800, int((target / 3) ** 0.5)))
    height = max(1, target // (3 * width + 1))
    raw = bytearray()
    for _ in range(height):
        raw.append(0)
        raw += rng.randbytes(3 * width)
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


def jpg_bytes(rng, target):
    """JPEG markers around random data (servers and the crawler never decode images)."""
    header = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    return header + rng.randbytes(max(0, target - len(header) - 2)) + b"\xff\xd9"


def svg_text(rng, target):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n'
             '<svg version="1.1" xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">\n'
             % (rng.randint(10, 400), rng.randint(10, 400))]
    size = len(parts[0])
    while size < target:
        p = '  <path d="M%d %d L%d %d L%d %d Z" fill="#%06X"/>\n' % (
            rng.randint(0, 400), rng.randint(0, 400), rng.randint(0, 400),
            rng.randint(0, 400), rng.randint(0, 400), rng.randint(0, 400),
            rng.randint(0, 0xFFFFFF))
        parts.append(p)
        size += len(p)
    parts.append("</svg>\n")
    return "".join(parts)


GIF_1X1 = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00"
           b"\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


def image_size(rng, scale):
    """Mostly small icons and pictures, now and then a large one."""
    r = rng.random()
    if r < 0.6:
        n = rng.randint(300, 6000)
    elif r < 0.95:
        n = rng.randint(6000, 60000)
    else:
        n = rng.randint(150000, 600000)
    return max(64, int(n * scale))


def filler_js(rng, lines):
    out = []
    for i in range(lines):
        out.append("    var v%d = function(a, b) { return a * %d + b - %d; };\n"
                   % (i, rng.randint(1, 999), rng.randint(1, 999)))
    return "".join(out)


class Site:
    def __init__(self, args):
        self.out = args.out
        self.seed = args.seed
        self.time = args.time if args.time is not None else 1700000000000 + args.seed * 1000
        self.scale = args.image_scale
        self.count = args.pages
        self.names = make_names(args.seed, args.pages)
        self.removed = set(args.remove)
        self.edited = set(args.edit)
        self.reachable = set()
        self.unreachable = set()
        self.image_of_page = {}

    # -- writing -------------------------------------------------------------------------

    def write(self, rel, data, reachable=True):
        path = os.path.join(self.out, *rel.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(path, "wb") as f:
            f.write(data)
        (self.reachable if reachable else self.unreachable).add(rel)

    def pages(self):
        return [i for i in range(self.count) if i not in self.removed]

    # -- shared parts --------------------------------------------------------------------

    def start_page(self, title):
        scripts = "".join('    <script src="resources/scripts/%s"></script>\n' % s for s in (
            "jquery-3.2.1.min.js", "axure/jquery.nicescroll.min.js", "axutils.js",
            "messagecenter.js", "player/axplayer.js", "player/init.js"))
        return ("<!DOCTYPE html>\n<html>\n<head>\n    <title>%s</title>\n"
                '    <meta http-equiv="content-type" content="text/html; charset=utf-8" />\n'
                '    <link type="text/css" href="resources/css/reset.css" rel="Stylesheet" />\n'
                '    <link type="text/css" href="resources/css/default.css" rel="Stylesheet" />\n'
                '    <link rel="shortcut icon" href="resources/images/favicon_play.ico" />\n'
                '    <link type="text/css" href="resources/css/theme.css" rel="Stylesheet" />\n'
                "    <link href='https://fonts.googleapis.com/css?family=Source+Sans+Pro' rel='stylesheet'>\n"
                '    <script type="text/javascript">\n'
                "        if (location.href.toString().indexOf('file://localhost/') == 0) {\n"
                "            location.href = location.href.toString().replace('file://localhost/', 'file:///');\n"
                "        }\n    </script>\n"
                "    <!--<link type=\"text/css\" rel=\"Stylesheet\" href=\"plugins/sitemap/styles/sitemap.css\" />-->\n"
                "%s</head>\n<body>\n"
                '    <div id="outerContainer"><iframe id="mainFrame" src="about:blank"></iframe></div>\n'
                '    <a href="https://www.example.com" target="_blank">made with the design tool</a>\n'
                "</body>\n</html>\n") % (title, scripts)

    def shared(self):
        rng = random.Random(self.seed * 31 + 5)
        self.write("start.html", self.start_page("Untitled Document"))
        self.write("index.html", self.start_page("Untitled Document"))
        self.write("start_c_1.html", self.start_page("Untitled Document"), reachable=False)
        self.write("start_with_pages.html", self.start_page("Pages"), reachable=False)
        self.write("resources/reload.html",
                   "<html><head><script type=\"text/javascript\">"
                   "location.href = 'about:blank';</script></head><body></body></html>\n")
        # Named by the pages only inside a script, after no keyword: the crawl misses it.
        self.write("resources/Other.html", "<html><body>other</body></html>\n", reachable=False)
        self.write("resources/css/reset.css", "html, body { margin: 0; padding: 0; }\n")
        self.write("resources/css/default.css",
                   "#outerContainer { background: url('../images/transparent.gif'); }\n"
                   ".overflow { background-image: url('../images/overflow-icon.svg'); }\n"
                   ".close { background-image: url(\"../images/close_x_minimize.svg\"); }\n"
                   ".caret { background-image: url('../images/caret_down.svg'); }\n")
        # Unquoted url(...) values, as the design tool writes in this sheet.
        self.write("resources/css/axure_rp_page.css",
                   ".newwindow { background: url(images/newwindow.gif) no-repeat; }\n"
                   ".note { background: url(images/note.gif) no-repeat; }\n"
                   "body { font-family: Arial; }\n")
        for img in SHARED_IMAGES:
            # The unquoted url(images/...) values of axure_rp_page.css name files that do not
            # exist (resources/css/images/...); these copies are reached by nothing.
            # favicon_play.ico is linked, but ".ico" is no extension the scanner takes.
            reachable = img not in ("note.gif", "newwindow.gif", "favicon_play.ico")
            if img.endswith(".svg"):
                self.write("resources/images/" + img, svg_text(rng, rng.randint(300, 3000)),
                           reachable)
            else:
                self.write("resources/images/" + img, GIF_1X1, reachable)
        self.write("resources/images/axure_logo.png", png_bytes(rng, 4000), reachable=False)
        self.write("resources/scripts/jquery-3.2.1.min.js",
                   "/*! library */\n(function(){\n" + filler_js(rng, 1500) + "})();\n")
        self.write("resources/scripts/jquery-1.7.1.min.js",
                   "/*! old library */\n" + filler_js(rng, 300), reachable=False)
        self.write("resources/scripts/axutils.js", filler_js(rng, 80))
        self.write("resources/scripts/messagecenter.js", filler_js(rng, 60))
        self.write("resources/scripts/player/axplayer.js",
                   "(function(){\n" + filler_js(rng, 200) +
                   "    var reload = 'resources/reload.html';\n})();\n")
        self.write("resources/scripts/player/init.js",
                   "(function () {\n    var script = window.document.createElement(\"script\");\n"
                   "    script.type = \"text/javascript\";\n"
                   "    script.src = \"data/document.js\";\n"
                   "    window.document.head.appendChild(script);\n})();\n")
        for s in AXURE_SCRIPTS:
            self.write("resources/scripts/axure/%s.js" % s, filler_js(rng, rng.randint(20, 200)))
        self.write("resources/scripts/axure/ios.js", filler_js(rng, 20))
        # Plugin files that nothing links to.
        self.write("plugins/sitemap/sitemap.js", filler_js(rng, 50), reachable=False)
        # Linked from a commented-out tag of the start pages: the scanner does not know
        # comments, so the crawl fetches it.
        self.write("plugins/sitemap/styles/sitemap.css", "#sitemap { }\n")
        self.write("CNAME", "prototype.example.com\n", reachable=False)
        self.write("data/styles.css",
                   "".join(".ax_default_%d { font-size: %dpx; color: #%06X; }\n"
                           % (k, rng.randint(10, 30), rng.randint(0, 0xFFFFFF))
                           for k in range(120)))

    def document_js(self):
        rng = random.Random(self.seed * 37 + 11)
        lines = [BOM + "$axure.loadDocument(\n(function() {\n"
                 "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) "
                 "r[a[i]]=a[i+1]; return r; }\n"
                 "    var _creator = function() { return _(b,c,d,_(e,[f]),g,h); };\n"]
        values = ['b="configuration"', 'c="showPageNotes"', 'd="sitemap"', 'e="rootNodes"',
                  'f="folder"', 'g="url"', 'h=""']
        for n, i in enumerate(self.pages()):
            values.append('p%d="%s.html"' % (n, self.names[i]))
            values.append('q%d="%s"' % (n, self.names[i]))
            values.append('k%d="%032x"' % (n, rng.getrandbits(128)))
        lines.append("var " + ",".join(values) + ";\n")
        lines.append("return _creator();\n})());\n")
        self.write("data/document.js", "".join(lines))

    # -- pages ---------------------------------------------------------------------------

    def plan_images(self):
        """Which images every page owns (decided first, so pages can borrow them)."""
        for i in range(self.count):
            rng = page_rng(self.seed, i)
            imgs = []
            for k in range(rng.randint(2, 6)):
                kind = rng.choice(["png", "png", "png", "svg", "jpg"])
                imgs.append("images/%s/u%d.%s" % (self.names[i], i * 100 + k, kind))
            self.image_of_page[i] = imgs

    def image(self, rel):
        """Writes one image; its bytes depend only on its path and the seed."""
        irng = random.Random(hash_text(rel) ^ self.seed)
        size = image_size(irng, self.scale)
        if rel.endswith(".png"):
            self.write(rel, png_bytes(irng, size))
        elif rel.endswith(".jpg"):
            self.write(rel, jpg_bytes(irng, size))
        else:
            self.write(rel, svg_text(irng, min(size, 20000)))

    def page(self, i):
        rng = page_rng(self.seed, i)
        rng.random()  # keep the stream apart from plan_images
        name = self.names[i]
        own = self.image_of_page[i]
        # Some pages show an image of another page (chosen among all page numbers, so that
        # removing a page changes no other page; the image is written by whoever uses it).
        borrowed = []
        if self.count > 1 and rng.random() < 0.3:
            j = rng.choice([k for k in range(self.count) if k != i])
            borrowed.append(rng.choice(self.image_of_page[j]))
        images_in_html = own[: max(1, len(own) // 2)] + borrowed
        images_in_data = own[len(own) // 2:]

        # Images: the HTML names some, the data file the rest.
        for rel in own + borrowed:
            self.image(rel)

        scripts = "".join('    <script src="resources/scripts/axure/%s.js"></script>\n' % s
                          for s in AXURE_SCRIPTS)
        body = []
        for k in range(rng.randint(10, 40)):
            body.append('      <div id="u%d" class="ax_default box_%d">\n'
                        '        <div id="u%d_text" class="text "><p><span>%s %d</span></p></div>\n'
                        '      </div>\n' % (i * 1000 + k, rng.randint(1, 30), i * 1000 + k,
                                             rng.choice(WORDS), rng.randint(1, 99999)))
        for k, rel in enumerate(images_in_html):
            body.append('      <div id="img%d" class="ax_default _图片_">\n'
                        '        <img id="img%d_img" class="img " src="%s"/>\n      </div>\n'
                        % (k, k, rel))
        if i in self.edited:
            body.append('      <div id="edited" class="ax_default"><p><span>已修改 %d</span></p></div>\n'
                        % self.time)
        html = (BOM + "<!DOCTYPE html>\n<html>\n  <head>\n    <title>%s</title>\n"
                '    <meta http-equiv="content-type" content="text/html; charset=utf-8"/>\n'
                '    <link href="resources/css/axure_rp_page.css" type="text/css" rel="stylesheet"/>\n'
                '    <link href="data/styles.css" type="text/css" rel="stylesheet"/>\n'
                '    <link href="files/%s/styles.css" type="text/css" rel="stylesheet"/>\n'
                '    <script src="resources/scripts/jquery-3.2.1.min.js"></script>\n'
                "%s"
                '    <script src="data/document.js"></script>\n'
                '    <script src="files/%s/data.js"></script>\n'
                '    <script type="text/javascript">\n'
                "      $axure.utils.getTransparentGifPath = function() { return 'resources/images/transparent.gif'; };\n"
                "      $axure.utils.getOtherPath = function() { return 'resources/Other.html'; };\n"
                "      $axure.utils.getReloadPath = function() { return 'resources/reload.html'; };\n"
                "    </script>\n  </head>\n  <body>\n    <div id=\"base\" class=\"\">\n%s"
                "    </div>\n    <script src=\"resources/scripts/axure/ios.js\"></script>\n"
                "  </body>\n</html>\n") % (name, name, scripts, name, "".join(body))
        self.write(name + ".html", html)

        css = [BOM + "body {\n  margin:0px;\n  width:%dpx;\n}\n" % rng.randint(800, 1600)]
        for k in range(rng.randint(10, 60)):
            css.append("#u%d {\n  position:absolute;\n  left:%dpx;\n  top:%dpx;\n  width:%dpx;\n}\n"
                       % (i * 1000 + k, rng.randint(0, 900), rng.randint(0, 2000),
                          rng.randint(10, 400)))
        self.write("files/%s/styles.css" % name, "".join(css))

        stamp = self.time + i * 37
        values = ['b="url"', 'c="%s.html"' % name, 'd="generationDate"',
                  'e=new Date(%d.%02d)' % (stamp, i % 100), 'f="defaultAdaptiveView"',
                  'g="name"', 'h=""']
        for k, rel in enumerate(images_in_data):
            values.append('i%d="%s"' % (k, rel))
        for k in range(rng.randint(20, 120)):
            values.append('m%d="%032x"' % (k, rng.getrandbits(128)))
        if i in self.edited:
            values.append('z="edited"')
        data = (BOM + "$axure.loadCurrentPage(\n(function() {\n"
                "    var _ = function() { var r={},a=arguments; for(var i=0; i<a.length; i+=2) "
                "r[a[i]]=a[i+1]; return r; }\n"
                "    var _creator = function() { return _(b,c,d,e,f,_(g,h)); };\n"
                "var " + ",".join(values) + ";\nreturn _creator();\n})());\n")
        self.write("files/%s/data.js" % name, data)

    def generate(self):
        if os.path.isdir(self.out):
            shutil.rmtree(self.out)
        os.makedirs(self.out)
        self.shared()
        self.plan_images()
        self.document_js()
        for i in self.pages():
            self.page(i)

    def listing(self):
        return {
            "seed": self.seed,
            "time": self.time,
            "pages": [self.names[i] for i in self.pages()],
            "removed": [self.names[i] for i in sorted(self.removed) if i < self.count],
            "edited": [self.names[i] for i in sorted(self.edited) if i < self.count],
            "reachable": sorted(self.reachable),
            # Linked by a start page but not on disk: the crawl stores the 404 answer.
            "missing": ["resources/css/theme.css"],
            "unreachable": sorted(self.unreachable),
        }


def hash_text(text):
    return zlib.crc32(text.encode("utf-8"))


def index_list(text):
    return [int(x) for x in text.split(",") if x.strip()] if text else []


def main(argv):
    ap = argparse.ArgumentParser(description="Writes a synthetic preview site.")
    ap.add_argument("--out", required=True, help="folder to write (replaced when it exists)")
    ap.add_argument("--pages", type=int, default=10, help="number of pages")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--time", type=int, default=None,
                    help="generation time stamp in ms written into every data.js")
    ap.add_argument("--image-scale", type=float, default=1.0,
                    help="factor on every image size (benchmarks use more than 1)")
    ap.add_argument("--edit", type=index_list, default=[],
                    help="comma-separated page indexes whose content is changed")
    ap.add_argument("--remove", type=index_list, default=[],
                    help="comma-separated page indexes left out of the site")
    ap.add_argument("--list", help="write a JSON description of the site to this file")
    args = ap.parse_args(argv)
    if args.pages < 1:
        ap.error("--pages must be at least 1")
    site = Site(args)
    site.generate()
    if args.list:
        with open(args.list, "w", encoding="utf-8") as f:
            json.dump(site.listing(), f, ensure_ascii=False, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
