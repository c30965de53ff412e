// The hidden speech page's script under node, with the browser's speech
// synthesis and the few DOM calls it makes stubbed: which voices it lists for
// the page's language, that it keeps the selection, and how it speaks.
"use strict";
const assert = require("assert");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const html = fs.readFileSync(path.join(__dirname, "..", "..", "src", "resources", "tq.html"), "utf8");
const script = html.match(/<script>([\s\S]*)<\/script>/)[1];

function makePage(lang, browserLang, voices) {
  const list = {
    options: [],
    selectedIndex: -1,
    size: 1,
    remove(i) { this.options.splice(i, 1); if (this.selectedIndex >= this.options.length) this.selectedIndex = -1; },
    add(option) { this.options.push(option); if (option.selected) this.selectedIndex = this.options.length - 1; },
  };
  const text = { value: "" };
  const form = { listeners: {}, addEventListener(type, fn) { this.listeners[type] = fn; } };
  const elements = { voice: list, txt: text, f: form };
  const log = [];
  const speechSynthesis = {
    getVoices: () => voices,
    cancel: () => log.push("cancel"),
    speak: (u) => log.push("speak " + u.text + " with " + (u.voice ? u.voice.name : "default")),
  };
  const context = {
    document: {
      getElementById: (id) => elements[id],
      createElement: () => ({ text: "", selected: false }),
    },
    window: { location: { search: lang === null ? "" : "?lang=" + lang } },
    navigator: { language: browserLang },
    speechSynthesis,
    SpeechSynthesisUtterance: function (t) { this.text = t; this.voice = null; },
    URLSearchParams,
    module: { exports: {} },
  };
  vm.createContext(context);
  vm.runInContext(script, context);
  return { context, list, text, form, log };
}

const voice = (name, lang, local) => ({ name, lang, localService: !!local });
const all = [
  voice("Katja Online", "de-DE"), voice("Jonas Online", "de-AT"), voice("Hedda Local", "de-DE", true),
  voice("Aria Online", "en-US"), voice("Ryan Online", "en-GB"),
];
const names = (page) => page.list.options.map((o) => o.text);

const cases = [
  { lang: "de-DE", browser: "en-US", voices: all, want: ["Katja Online"] },
  { lang: "de-CH", browser: "en-US", voices: all, want: ["Katja Online", "Jonas Online"] },
  { lang: "de", browser: "en-US", voices: all, want: ["Katja Online", "Jonas Online"] },
  { lang: "fr-FR", browser: "en-GB", voices: all, want: ["Ryan Online"] },
  { lang: "fr-FR", browser: "en", voices: all, want: ["Aria Online", "Ryan Online"] },
  { lang: null, browser: "en-US", voices: all, want: ["Aria Online"] },
  { lang: "x", browser: "de-DE", voices: all, want: ["Katja Online"] },
  { lang: "fr-FR", browser: "fr-FR", voices: all, want: [] },
];
for (const c of cases) {
  const page = makePage(c.lang, c.browser, c.voices);
  page.context.speechSynthesis.onvoiceschanged();
  assert.deepStrictEqual(names(page), c.want, JSON.stringify(c));
  assert.ok(page.list.size >= 2, "at least two rows high");
}

// The selection survives a rebuild; the height follows the options.
{
  const voices = [voice("A Online", "en-US"), voice("B Online", "en-US"), voice("C Online", "en-US")];
  const page = makePage("en-US", "en-US", voices);
  page.context.speechSynthesis.onvoiceschanged();
  assert.strictEqual(page.list.size, 3);
  page.list.selectedIndex = 1;
  voices.unshift(voice("0 Online", "en-US"));
  page.context.speechSynthesis.onvoiceschanged();
  assert.strictEqual(page.list.options[page.list.selectedIndex].text, "B Online");
  assert.strictEqual(page.list.size, 4);

  // Submitting does not navigate, cancels and speaks with the selected voice.
  let prevented = false;
  page.text.value = "";
  page.form.listeners.submit({ preventDefault: () => { prevented = true; } });
  assert.ok(prevented);
  assert.deepStrictEqual(page.log, [], "an empty text speaks nothing");
  page.text.value = "Hello";
  page.form.listeners.submit({ preventDefault: () => {} });
  assert.deepStrictEqual(page.log, ["cancel", "speak Hello with B Online"]);
  page.list.selectedIndex = -1;
  page.form.listeners.submit({ preventDefault: () => {} });
  assert.strictEqual(page.log[3], "speak Hello with default");
}
console.log("speech page script: all cases passed");
