// The page in Polish and English: the server names the language in /api/summary (the
// configured one, else the browser's).  The English texts are the keys; t() gives the
// text in the page's language, with {name} filled in.  The page's own HTML texts (and
// its title and aria labels) are translated in place by setLanguage.
'use strict';

const PL = {
  'velqserve · price checkers': 'velqserve · czytniki cen',
  'Price checkers': 'Czytniki cen',
  'loading…': 'wczytywanie…',
  'Answering': 'Odpowiadają',
  'Scans today': 'Skany dziś',
  'Price list': 'Cennik',
  'Today\'s scans per hour': 'Dzisiejsze skany w poszczególnych godzinach',
  'scans per hour today': 'dzisiejsze skany w poszczególnych godzinach',
  'Terminals': 'Terminale',
  'Terminal': 'Terminal',
  'State': 'Stan',
  'Last scan': 'Ostatni skan',
  'Code': 'Kod',
  'Firmware': 'Oprogramowanie',
  'Condition': 'Sprawność',
  'Last error': 'Ostatni błąd',
  'Test text': 'Tekst testowy',
  'No terminal heard from yet.': 'Żaden terminal jeszcze się nie odezwał.',
  'Token for test texts': 'Token do tekstów testowych',
  '{n} s ago': '{n} s temu',
  '{n} min ago': '{n} min temu',
  '{h} h {m} min ago': '{h} h {m} min temu',
  '{n} d ago': '{n} d temu',
  'never': 'nigdy',
  '{from}–{to}  {n} scans': '{from}–{to}  skanów: {n}',
  'no status yet': 'jeszcze bez stanu',
  'display damaged': 'uszkodzony wyświetlacz',
  'low battery': 'słaba bateria',
  'OK': 'OK',
  'sent': 'wysłano',
  'no connection': 'brak połączenia',
  'answering': 'odpowiada',
  'silent': 'milczy',
  'heard {ago}': 'odezwał się {ago}',
  'never heard': 'nigdy nie słyszany',
  'not since start': 'nie od startu serwera',
  ' (before the restart)': ' (przed restartem)',
  '{n} listed, never heard': 'z listy nigdy nie słyszanych: {n}',
  'found': 'znaleziony',
  'not found': 'nieznany kod',
  'invalid code': 'błędny kod',
  'failed': 'błąd bazy',
  ' (not delivered)': ' (nie dotarło)',
  'Send test text': 'Wyślij tekst testowy',
  'shows the configured test text on this terminal': 'pokazuje na tym terminalu tekst testowy z konfiguracji',
  'copy {age} old': 'kopia sprzed {age}',
  '{n} products from {source}': '{n} produktów z {source}',
  'from {source}': 'z {source}',
  ' · last refresh failed: ': ' · ostatnie odświeżenie nieudane: ',
  'local': 'lokalny',
  'this server\'s own list': 'własny cennik tego serwera',
  'test texts are off: the server has no token_file': 'teksty testowe wyłączone: serwer nie ma token_file',
  'updated {time}': 'odświeżono {time}',
  'server not reachable ({time})': 'serwer nieosiągalny ({time})',
  // The store manager's reports (reports.js).
  'Codes not in the price list': 'Kody spoza cennika',
  'scanned in the last 7 days, the most scanned first: gaps in the price list that customers found':
      'zeskanowane w ostatnich 7 dniach, najczęstsze najpierw: braki w cenniku, które znaleźli klienci',
  'Scans': 'Skany',
  'First seen': 'Pierwszy raz',
  'Last seen': 'Ostatni raz',
  'No unknown code scanned.': 'Nie zeskanowano żadnego nieznanego kodu.',
  'Most scanned products': 'Najczęściej skanowane produkty',
  'Last 24 hours': 'Ostatnie 24 godziny',
  'Last 7 days': 'Ostatnie 7 dni',
  'Barcode': 'Kod kreskowy',
  'Name': 'Nazwa',
  'No product scanned.': 'Nie zeskanowano żadnego produktu.',
  // The price list: search and schedule (products.js).
  'Find a product': 'Znajdź produkt',
  'code or part of a name': 'kod lub część nazwy',
  'Search': 'Szukaj',
  'No product found.': 'Nie znaleziono produktu.',
  'Valid from': 'Od',
  'Price': 'Cena',
  'Promotion': 'Promocja',
  'From': 'Od',
  'To': 'Do',
  '30-day lowest': 'Najniższa z 30 dni',
  'now': 'teraz',
  'open': 'bez końca',
  '30-day lowest price: {price} ({from})': 'najniższa cena z 30 dni: {price} ({from})',
  '30-day lowest price: not known ({reason})': 'najniższa cena z 30 dni: nieznana ({reason})',
  'from the list': 'z cennika',
  'worked out from the price history': 'z historii cen',
  'worked out since first listed': 'z historii cen od wprowadzenia produktu',
  'Scheduled changes today and tomorrow': 'Zaplanowane zmiany dziś i jutro',
  'At': 'O',
  'Change': 'Zmiana',
  'Products': 'Produkty',
  'No scheduled change.': 'Brak zaplanowanych zmian.',
  'regular prices change': 'zmiana cen regularnych',
  'promotions begin': 'początek promocji',
  'promotions end': 'koniec promocji',
  'Promotions without the lowest price of 30 days': 'Promocje bez najniższej ceny z 30 dni',
  'shown on the terminals without the line: give lowest_30d in the price list':
      'terminale pokazują je bez tej informacji: podaj lowest_30d w cenniku',
  'Why': 'Dlaczego',
  'Every promotion has its figure.': 'Każda promocja ma swoją najniższą cenę.',
};

let language = 'en';
const originals = new Map();  // node or attribute holder -> its English text

function t(text, values) {
  let out = (language === 'pl' && Object.prototype.hasOwnProperty.call(PL, text)) ? PL[text] : text;
  for (const [k, v] of Object.entries(values || {})) out = out.split('{' + k + '}').join(String(v));
  return out;
}

function setLanguage(wanted) {
  const next = wanted === 'pl' ? 'pl' : 'en';
  if (next === language && document.documentElement.lang === next) return;
  language = next;
  document.documentElement.lang = next;
  // The page's fixed texts: every text node and label attribute whose English is a key.
  const walker = document.createTreeWalker(document.documentElement, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.parentNode && n.parentNode.closest && n.parentNode.closest('tbody, script, style')) continue;
    const english = originals.has(n) ? originals.get(n) : n.nodeValue.trim();
    if (!Object.prototype.hasOwnProperty.call(PL, english)) continue;
    originals.set(n, english);
    n.nodeValue = n.nodeValue.replace(n.nodeValue.trim(), t(english));
  }
  for (const e of document.querySelectorAll('[aria-label], [title]:not(button)')) {
    for (const name of ['aria-label', 'title']) {
      if (!e.hasAttribute(name)) continue;
      const key = name + ':' + (e.id || e.tagName);
      const english = originals.has(key) ? originals.get(key) : e.getAttribute(name);
      if (!Object.prototype.hasOwnProperty.call(PL, english)) continue;
      originals.set(key, english);
      e.setAttribute(name, t(english));
    }
  }
}

// The same for app.js's loop over terminals, where `t` names a terminal.
const tr = t;
