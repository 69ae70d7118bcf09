// The documentation site in a real browser: opens the home page, the
// reference index, the page of every exported function, the article and the
// news in headless Chromium, and fails on a broken internal link, a missing
// image or a page whose rendered text is empty. Saves screenshots of the home
// page and of the article.
//
//   node tests/site/check-site.js SITE_DIR SHOTS_DIR [PACKAGE_DIR]
//
// Chromium is driven through the DevTools protocol on a pipe
// (--remote-debugging-pipe: JSON messages ended by a NUL byte, read from fd 3
// and written to fd 4), so that nothing beyond Node and Debian's chromium is
// needed. Every host name resolves to nothing: the pages are read from disk,
// and whatever they load from the network (icon fonts, script CDNs) fails at
// once instead of making the check depend on the network.

"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawn } = require("child_process");
const { pathToFileURL, fileURLToPath } = require("url");

const [siteArg, shotsArg, packageArg = "."] = process.argv.slice(2);
if (!siteArg || !shotsArg) {
  console.error("usage: node check-site.js SITE_DIR SHOTS_DIR [PACKAGE_DIR]");
  process.exit(2);
}
const site = path.resolve(siteArg);
const shots = path.resolve(shotsArg);
const packageDir = path.resolve(packageArg);
const browser = process.env.CHROMIUM || "/usr/bin/chromium";
const PAGE_TIMEOUT_MS = 30000;

// The exported functions (NAMESPACE export() directives) and the page of
// each: pkgdown names a reference page after the Rd file whose \alias is the
// function.
function exportedFunctions() {
  const namespace = fs.readFileSync(path.join(packageDir, "NAMESPACE"), "utf8");
  const names = [];
  for (const m of namespace.matchAll(/^\s*export\(([^)]*)\)/gm)) {
    for (const name of m[1].split(",")) names.push(name.trim().replace(/^"|"$/g, ""));
  }
  return names;
}

function referencePage(name) {
  const man = path.join(packageDir, "man");
  for (const file of fs.readdirSync(man).filter((f) => f.endsWith(".Rd"))) {
    const rd = fs.readFileSync(path.join(man, file), "utf8");
    for (const m of rd.matchAll(/\\alias\{([^}]*)\}/g)) {
      if (m[1].trim() === name) return "reference/" + file.replace(/\.Rd$/, ".html");
    }
  }
  return null;
}

// The DevTools protocol over the pipe: send() resolves with the result of a
// command; events go to the listeners registered with on().
function connect(child) {
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let next = 1;
  const pending = new Map();
  const listeners = [];
  let buffered = Buffer.alloc(0);
  fromBrowser.on("data", (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    let end;
    while ((end = buffered.indexOf(0)) >= 0) {
      const message = JSON.parse(buffered.subarray(0, end).toString("utf8"));
      buffered = buffered.subarray(end + 1);
      if (message.id && pending.has(message.id)) {
        const { resolve, reject, method } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  return {
    send(method, params = {}, sessionId) {
      const id = next++;
      const message = { id, method, params };
      if (sessionId) message.sessionId = sessionId;
      toBrowser.write(JSON.stringify(message) + "\0");
      return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
    },
    on(listener) {
      listeners.push(listener);
    },
  };
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

// What the page shows once loaded: its rendered text, every link and every
// image with whether the browser could decode it, and every element id (the
// targets of fragment links).
const INSPECT = `(() => {
  const main = document.querySelector("main") || document.body;
  return {
    title: document.title,
    text_length: (document.body ? document.body.innerText : "").trim().length,
    main_text_length: main.innerText.trim().length,
    links: Array.from(document.querySelectorAll("a[href]"),
                      (a) => ({ href: a.href, text: a.textContent.trim().slice(0, 60) })),
    images: Array.from(document.images,
                       (img) => ({ src: img.currentSrc || img.src, complete: img.complete,
                                   width: img.naturalWidth })),
    ids: Array.from(document.querySelectorAll("[id], a[name]"), (e) => e.id || e.name),
  };
})()`;

async function main() {
  const pages = [
    { name: "home page", file: "index.html", shot: "home.png" },
    { name: "reference index", file: "reference/index.html" },
    { name: "article", file: "articles/quarnel.html", shot: "article.png" },
    { name: "news", file: "news/index.html" },
  ];
  const failures = [];
  for (const name of exportedFunctions()) {
    const file = referencePage(name);
    if (!file) failures.push(`${name}(): exported, but no help page has it as an alias`);
    else if (!pages.some((p) => p.file === file)) pages.push({ name: `${name}()`, file });
  }

  fs.mkdirSync(shots, { recursive: true });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "quarnel-site-chromium-"));
  const flags = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    `--user-data-dir=${profile}`, "--remote-debugging-pipe",
    "--host-resolver-rules=MAP * ~NOTFOUND", "--hide-scrollbars",
    "--window-size=1280,900", "about:blank",
  ];
  if (typeof process.getuid === "function" && process.getuid() === 0) flags.push("--no-sandbox");
  const child = spawn(browser, flags, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
  let browserLog = "";
  child.stderr.on("data", (chunk) => { browserLog = (browserLog + chunk).slice(-4000); });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  child.on("error", (error) => {
    console.error(`site-test: cannot start ${browser}: ${error.message}`);
    process.exit(1);
  });

  const cdp = connect(child);
  const loaded = new Map();
  cdp.on((message) => {
    if (message.method === "Page.loadEventFired" && loaded.has(message.sessionId)) {
      loaded.get(message.sessionId)();
    }
  });

  const inspected = new Map(); // file -> what INSPECT found
  try {
    const { targetId } = await withTimeout(cdp.send("Target.createTarget", { url: "about:blank" }),
                                           PAGE_TIMEOUT_MS, "starting the browser");
    const { sessionId } = await cdp.send("Target.attachToTarget", { targetId, flatten: true });
    await cdp.send("Page.enable", {}, sessionId);
    await cdp.send("Emulation.setDeviceMetricsOverride",
                   { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false }, sessionId);

    for (const page of pages) {
      const file = path.join(site, page.file);
      if (!fs.existsSync(file)) {
        failures.push(`${page.name}: ${page.file} was not built`);
        continue;
      }
      const load = new Promise((resolve) => loaded.set(sessionId, resolve));
      await cdp.send("Page.navigate", { url: pathToFileURL(file).href }, sessionId);
      await withTimeout(load, PAGE_TIMEOUT_MS, `loading ${page.file}`);
      const { result } = await cdp.send("Runtime.evaluate",
                                        { expression: INSPECT, returnByValue: true }, sessionId);
      const found = result.value;
      inspected.set(path.normalize(file), found);
      console.log(`site-test: ${page.file}: "${found.title}", ${found.text_length} characters, ` +
                  `${found.links.length} links, ${found.images.length} images`);
      if (found.main_text_length === 0) failures.push(`${page.name} (${page.file}): no rendered text`);
      for (const image of found.images) {
        if (!image.complete || image.width === 0) {
          failures.push(`${page.name} (${page.file}): image not shown: ${image.src}`);
        }
      }
      if (page.shot) {
        const { contentSize } = await cdp.send("Page.getLayoutMetrics", {}, sessionId);
        const height = Math.min(Math.ceil(contentSize.height), 16000);
        const { data } = await cdp.send("Page.captureScreenshot", {
          format: "png", captureBeyondViewport: true,
          clip: { x: 0, y: 0, width: 1280, height, scale: 1 },
        }, sessionId);
        fs.writeFileSync(path.join(shots, page.shot), Buffer.from(data, "base64"));
        console.log(`site-test: screenshot of the ${page.name}: ${path.join(shots, page.shot)}`);
      }
    }
    await cdp.send("Browser.close").catch(() => {});
  } catch (error) {
    failures.push(error.message);
    child.kill();
  }
  await withTimeout(exited, 10000, "closing the browser").catch(() => child.kill("SIGKILL"));
  fs.rmSync(profile, { recursive: true, force: true });

  // Internal links: the file must exist in the site, and a fragment must name
  // an element of the target page (as the browser rendered it, when it was
  // visited; otherwise as written in the file).
  const idsOf = (target) => {
    if (inspected.has(target)) return new Set(inspected.get(target).ids);
    const html = fs.readFileSync(target, "utf8");
    return new Set(Array.from(html.matchAll(/\s(?:id|name)="([^"]*)"/g), (m) => m[1]));
  };
  let checked = 0;
  for (const [file, found] of inspected) {
    const page = path.relative(site, file);
    for (const link of found.links) {
      if (!link.href.startsWith("file:")) continue;
      const url = new URL(link.href);
      let target = path.normalize(fileURLToPath(url));
      if (!target.startsWith(site + path.sep) && target !== site) {
        failures.push(`${page}: link outside the site: ${link.href} ("${link.text}")`);
        continue;
      }
      if (fs.existsSync(target) && fs.statSync(target).isDirectory()) {
        target = path.join(target, "index.html");
      }
      checked++;
      if (!fs.existsSync(target)) {
        failures.push(`${page}: broken link to ${path.relative(site, target)} ("${link.text}")`);
        continue;
      }
      const fragment = decodeURIComponent(url.hash.slice(1));
      if (fragment && target.endsWith(".html") && !idsOf(target).has(fragment)) {
        failures.push(`${page}: link to a missing anchor ${path.relative(site, target)}#${fragment}` +
                      ` ("${link.text}")`);
      }
    }
  }
  console.log(`site-test: ${inspected.size} pages, ${checked} internal links checked`);

  // The reference index lists every page in one section only: a pattern of
  // _pkgdown.yml that also catches another section's page (starts_with()
  // on an alias) puts it in both.
  const indexFile = path.join(site, "reference", "index.html");
  if (fs.existsSync(indexFile)) {
    const sections = fs.readFileSync(indexFile, "utf8").split(/<h2[^>]*>/).slice(1);
    const seenIn = new Map();
    for (const section of sections) {
      const title = section.slice(0, section.indexOf("</h2>")).replace(/<[^>]*>/g, "").trim();
      const pages = new Set(Array.from(section.matchAll(/href="([^"#]+\.html)"/g), (m) => m[1]));
      for (const page of pages) {
        if (!seenIn.has(page)) seenIn.set(page, []);
        seenIn.get(page).push(title);
      }
    }
    for (const [page, titles] of seenIn) {
      if (titles.length > 1) {
        failures.push(`reference/index.html: ${page} is listed in ${titles.length} sections: ` +
                      titles.join(", "));
      }
    }
    console.log(`site-test: reference index, ${sections.length} sections, ${seenIn.size} pages`);
  }

  if (failures.length > 0) {
    for (const failure of failures) console.log(`site-test: FAIL ${failure}`);
    if (inspected.size === 0 && browserLog) console.error(browserLog);
    process.exit(1);
  }
}

main().catch((error) => {
  console.error(`site-test: ${error.stack || error}`);
  process.exit(1);
});
