#!/usr/bin/python3
"""End-to-end journeys through the real rurezada binary.

Usage (inside dbus-run-session):
    test_journeys.py --bin PATH [--work DIR] JOURNEY...
Each journey gets its own HOME, XDG folders, files folder and X server; on a
failure it leaves a screenshot and the widget tree in its work folder.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time
import traceback
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rzdrive as d  # noqa: E402

FIELDS = ["Typ", "Firma", "Abteilung", "Anrede", "Vorname", "Name", "Straße", "Nr.",
          "PLZ", "Ort", "Land", "E-Mail", "Telefon", "Fax", "Mobil", "Steuer-Id.",
          "Umsatzst.-Id.", "sonst"]


def header(sep=";"):
    return sep.join(["Ref.Nr.", "M."] + FIELDS) + sep


def ref(n, prefix="ARN"):
    return prefix + str(n).zfill(13 - len(prefix))


def row(refnr, mark="", **fields):
    """The 20 columns of one address; keyword names are field names with
    "_" for "." and "-" (Nr_ -> "Nr.", E_Mail -> "E-Mail")."""
    vals = {k.replace("__", ".-").replace("_Mail", "-Mail").replace("_", "."): v
            for k, v in fields.items()}
    unknown = set(vals) - set(FIELDS)
    assert not unknown, unknown
    return [refnr, mark] + [vals.get(f, "") for f in FIELDS]


def line(cols, sep=";"):
    """One address line as the program writes it: a text with the separator
    in quotes; a text with a double quote as well, its quotes doubled, so
    that it reads back unchanged."""
    out = ""
    for c in cols:
        if sep in c or '"' in c:
            c = '"' + c.replace('"', '""') + '"'
        out += c + sep
    return out


def write_address_file(path, rows, sep=";"):
    data = header(sep) + "\r\n" + "".join(line(r, sep) + "\r\n" for r in rows)
    with open(path, "wb") as f:
        f.write(data.encode("utf-8"))
    return data.encode("utf-8")


def check(cond, msg):
    if not cond:
        raise AssertionError(msg)


def check_eq(seen, expected, what):
    if seen != expected:
        raise AssertionError(f"{what}:\n  expected {expected!r}\n  seen     {seen!r}")


def check_file_rows(path, expected_rows, sep=";"):
    """The file holds exactly the header and these rows, as the writer puts
    them: UTF-8 without byte-order mark, CR LF, a separator after every
    column, quotes around a text that holds the separator."""
    raw = d.read_bytes(path)
    check(not raw.startswith(b"\xef\xbb\xbf"), f"{path} starts with a byte-order mark")
    lines = raw.decode("utf-8").split("\r\n")
    check_eq(lines[-1], "", f"{os.path.basename(path)} ends with CR LF")
    check_eq(lines[0], header(sep), f"header of {os.path.basename(path)}")
    check_eq(lines[1:-1], [line(r, sep) for r in expected_rows], f"rows of {os.path.basename(path)}")


# --------------------------------------------------------------------------
# Journeys
# --------------------------------------------------------------------------

def j1_first_run(j):
    """No stored file: only "&Datei wählen" is enabled; a new file, three
    stored addresses; the next start lists them and numbers on."""
    csv = j.path("adressen.csv")
    r = j.start()
    # With no server set, the libraries of the sync are not even loaded.
    with open(f"/proc/{r.proc.pid}/maps") as f:
        mapped = {os.path.basename(l.split()[-1]) for l in f if ".so" in l}
    check_eq(sorted(m for m in mapped if m.startswith(("libcurl", "libssl", "libcrypto", "libsecret"))), [],
             "sync libraries loaded at a start with no server")
    st = r.menu_item_states("&Datei")
    check_eq((st["Datei wählen"][0], st["Datei-Eintrag löschen"][0],
              st["Rurezada importieren"][0], st["vCard importieren..."][0],
              st["vCard exportieren..."][0], st["Speichern als.."][0], st["Beenden"][0]),
             (True, False, False, False, True, True, True), "file menu enabled states without a file")

    r.menu("&Datei", "&Datei wählen")
    r.answer_file_chooser(csv)
    d.wait_for("the path field showing the new file", lambda: d.text_of(r.path_field()) == csv)
    r.wait_ref(ref(1))
    st = r.menu_item_states("&Datei")
    check_eq((st["Datei wählen"][0], st["Datei-Eintrag löschen"][0], st["Rurezada importieren"][0],
              st["vCard importieren..."][0]),
             (False, True, True, True), "file menu enabled states with a file")
    check_eq(j.settings().get("path"), csv, "path setting written at once")

    people = [dict(Vorname="Jürgen", Name="Groß", Straße="Hauptstraße", Nr_="1",
                   PLZ="10115", Ort="Berlin", E_Mail="jg@example.com"),
              dict(Vorname="Anna", Name="Meier; Söhne", Ort="Köln"),
              dict(Firma="ACME", Name="Smith", Ort="Ostende")]
    for i, p in enumerate(people, start=1):
        for f in ("Vorname", "Name", "Firma", "Straße", "Nr.", "PLZ", "Ort", "E-Mail"):
            key = f.replace(".", "_").replace("-", "_")
            want = p.get(key, "")
            if r.field_text(f) != want:
                r.set_field(f, want)
        r.click(r.editor_save())
        r.wait_ref(ref(i + 1))
    check_eq(r.quit(), 0, "exit code")

    expect = [row(ref(i), "M", Typ="Kunde", **p) for i, p in enumerate(people, start=1)]
    check_file_rows(csv, expect)
    check(not os.path.exists(csv + ".bak"), "a .bak was made although there was no file before")
    s = j.settings()
    check_eq((s.get("maxrow"), s.get("eng"), s.get("prefix"), s.get("path")),
             ("4", "0", "ARN", csv), "settings after the first run")

    r = j.start()
    r.wait_ref(ref(4))
    check_eq(d.text_of(r.path_field()), csv, "path field at the second start")
    r.show_row(1, ref(2))
    check_eq((r.field_text("Vorname"), r.field_text("Name"), r.field_text("Ort")),
             ("Anna", "Meier; Söhne", "Köln"), "second row shown in the form")
    r.show_row(2, ref(3))
    check_eq(r.field_text("Firma"), "ACME", "third row shown in the form")
    check_eq(r.close_box(), 0, "exit code after the close box")
    check_file_rows(csv, expect)   # nothing changed, nothing saved
    check(not os.path.exists(csv + ".bak"), "the file was saved although nothing changed")
    check_eq(j.settings().get("maxrow"), "4", "maxrow after the second run")


def seed(j, rows, maxrow, sep=";", name="adressen.csv", **settings):
    csv = j.path(name)
    raw = write_address_file(csv, rows, sep)
    j.write_settings(maxrow=maxrow, eng=1 if sep == "," else 0, path=csv, **settings)
    return csv, raw


def j2_existing_ref(j):
    """"zeige", change, "speichern" under a taken number: overwrite, new,
    cancel."""
    rows = [row(ref(1), "M", Typ="Kunde", Vorname="Eva", Name="Alt", Ort="Bonn"),
            row(ref(2), "M", Typ="Kunde", Vorname="Max", Name="Zwei", Ort="Trier")]
    csv, raw = seed(j, rows, 3)
    r = j.start()
    r.wait_ref(ref(3))

    # overwrite
    r.show_row(0, ref(1))
    check_eq(r.field_text("Vorname"), "Eva", "row 1 in the form")
    r.set_field("Vorname", "Evelyn")
    r.click(r.editor_save())
    dlg = r.dialog_with("radio button", "   überschreiben")
    check(d.checked(r.find("radio button", "   überschreiben", dlg)), "überschreiben preset")
    r.find("label", "   Adresse mit Refnummer\n\texistiert schon.", dlg)
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("radio button", "   überschreiben")
    r.wait_ref(ref(3))          # no new row: the number stays

    # new entry
    r.show_row(0, ref(1))
    check_eq(r.field_text("Vorname"), "Evelyn", "overwritten row 1 in the form")
    r.set_field("Name", "Neu")
    r.click(r.editor_save())
    dlg = r.dialog_with("radio button", "   neu anlegen")
    new = r.find("radio button", "   neu anlegen", dlg)
    r.click(new)
    d.wait_for("neu anlegen checked", lambda: d.checked(new))
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("radio button", "   neu anlegen")
    r.wait_ref(ref(4))

    # cancelled
    r.show_row(1, ref(2))
    r.set_field("Ort", "Nirgendwo")
    r.click(r.editor_save())
    dlg = r.dialog_with("radio button", "   überschreiben")
    r.click(r.find("push button", "Abbruch", dlg))
    r.no_dialog_with("radio button", "   überschreiben")
    r.wait_ref(ref(4))
    r.show_row(1, ref(2))
    check_eq(r.field_text("Ort"), "Trier", "row 2 after the cancelled store")
    check_eq(r.quit(), 0, "exit code")

    check_file_rows(csv, [
        row(ref(1), "M", Typ="Kunde", Vorname="Evelyn", Name="Alt", Ort="Bonn"),
        row(ref(2), "M", Typ="Kunde", Vorname="Max", Name="Zwei", Ort="Trier"),
        row(ref(3), "M", Typ="Kunde", Vorname="Evelyn", Name="Neu", Ort="Bonn")])
    check_eq(d.read_bytes(csv + ".bak"), raw, ".bak holds the file before the save")
    check_eq(j.settings().get("maxrow"), "4", "maxrow")


def j3_list_commands(j):
    """finde, X, löschen, ändern, füllen and the list's speichern, and what
    reaches the file at exit."""
    rows = [row(ref(5), "M", Name="Fünf"), row(ref(2), "", Name="Zwei"),
            row(ref(9), "M", Name="Neun"), row(ref(1), "", Name="Eins"),
            row(ref(7), "X", Name="Sieben")]
    csv, raw = seed(j, rows, 10)

    # finde selects every row with a mark; löschen deletes them; no save at exit
    r = j.start()
    r.press("finde")
    r.press("X")
    r.press("löschen")
    r.show_row(0, ref(2))
    r.show_row(1, ref(1))
    check_eq(r.field_text("Name"), "Eins", "second remaining row")
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(csv), raw, "file after delete alone (not saved at exit)")
    check(not os.path.exists(csv + ".bak"), "no save, no .bak")

    # ändern alone: not saved at exit
    r = j.start()
    r.press("ändern")
    dlg = r.dialog_with("label", "     Neuer Text:")
    texts = sorted(r.find_all("text", None, dlg), key=lambda t: d.extents(t)[1])
    check_eq([d.text_of(t) for t in texts], ["M", ""], "replace dialog's fields")
    check_eq(r.find("combo box", None, dlg).name, "Markierung", "preset column")
    r.set_text(texts[1], "Q")
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("label", "     Neuer Text:")
    r.show_row(0, ref(5))
    check_eq(d.text_of(r.mark_field()), "Q", "replaced mark in the list")
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(csv), raw, "file after replace alone (not saved at exit)")

    # füllen: saved (sorted) at exit
    r = j.start()
    r.press("füllen")
    dlg = r.dialog_with("push button", "Abbruch")
    check(not r.find_all("label", "     Neuer Text:", dlg), "fill dialog has no second text")
    fill = r.find("text", None, dlg)
    r.set_text(fill, "F ")          # trailing blank is trimmed
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("push button", "Abbruch")
    r.show_row(1, ref(2))
    check_eq(d.text_of(r.mark_field()), "F", "filled mark")
    check_eq(r.quit(), 0, "exit code")
    after_fill = [row(ref(1), "F", Name="Eins"), row(ref(2), "F", Name="Zwei"),
                  row(ref(5), "M", Name="Fünf"), row(ref(7), "X", Name="Sieben"),
                  row(ref(9), "M", Name="Neun")]
    check_file_rows(csv, after_fill)
    check_eq(d.read_bytes(csv + ".bak"), raw, ".bak after the fill")
    saved_fill = d.read_bytes(csv)

    # search in another column + ändern + list speichern
    r = j.start()
    r.set_text(r.search_field(), "N*")
    combo = r.find("combo box", "Markierung", r.frame)
    r.click(combo)
    item = r.find("menu item", "Name", combo)
    r.click(item)
    d.wait_for("search column Name", lambda: combo.name == "Name")
    r.press("finde")          # selects Neun (and nothing else: case counts)
    r.press("ändern")
    dlg = r.dialog_with("label", "     Neuer Text:")
    texts = sorted(r.find_all("text", None, dlg), key=lambda t: d.extents(t)[1])
    r.set_text(texts[0], "X")   # rows with mark X: Sieben
    r.set_text(texts[1], "Z")
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("label", "     Neuer Text:")
    r.press("speichern", which=1)
    d.wait_for("the list saved", lambda: d.read_bytes(csv) != saved_fill)
    check_eq(r.quit(), 0, "exit code")
    check_file_rows(csv, [row(ref(1), "F", Name="Eins"), row(ref(2), "F", Name="Zwei"),
                          row(ref(5), "M", Name="Fünf"), row(ref(7), "Z", Name="Sieben"),
                          row(ref(9), "Z", Name="Neun")])
    check_eq(d.read_bytes(csv + ".bak"), saved_fill, ".bak after the list's speichern")


def run_import(r, path, english, mapping):
    """mapping: [(source item index, target item index)]."""
    r.menu("&Datei", "&Rurezada importieren")
    r.answer_file_chooser(path)
    dlg = r.dialog_with("push button", "Kopfzeile einlesen")
    r.find("label", f'"{path}"', dlg)
    radio = r.find("radio button", " englisch" if english else " deutsch", dlg)
    r.click(radio)
    d.wait_for("dialect chosen", lambda: d.checked(radio))
    r.click(r.find("push button", "Kopfzeile einlesen", dlg))
    tables = sorted([t for t in d.walk(dlg) if d.role(t) in ("table", "tree table")],
                    key=lambda t: d.extents(t)[0])
    # the source columns, their first rows beside them, the address fields
    check_eq(len(tables), 3, "lists in the mapping dialog")
    src, sample, tgt = tables
    d.wait_for("the header in the source list", lambda: len(r.cell_names(src)) >= 3)
    check_eq(r.cell_names(src), ["Name", "Vorname", "Ort"], "source list")
    d.wait_for("the first rows beside each source column", lambda: len(r.cell_names(sample)) == 3)
    for s, t in mapping:
        r.select_item(src, s)
        r.select_item(tgt, t)
        r.click(r.find("push button", ">", dlg))
        names = r.cell_names(src)
        d.wait_for("assignment shown", lambda: r.cell_names(tgt)[t].endswith("|" + names[s]))
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("push button", "Kopfzeile einlesen")


def j4_import(j):
    """A German and an English foreign file through the mapping dialog."""
    csv, raw = seed(j, [row(ref(1), "M", Name="Vorher")], 2)
    de = j.path("fremd_de.csv")
    with open(de, "wb") as f:
        f.write("Name;Vorname;Ort\r\nMüller-Lüdenscheidt;Anna-Maria;Köln am Rhein\r\n"
                "kurz;a;b\r\nSchulze-Lindenberg;Hans Peter;Frankfurt am Main\r\n".encode("utf-8"))
    en = j.path("foreign_en.csv")
    with open(en, "wb") as f:
        f.write(b'Name,Vorname,Ort\nSmithington-Jones,Elizabeth,"London, UK"\n')
    mapping = [(0, 6), (1, 5), (2, 10)]   # Name, Vorname, Ort (target 0 is Markierung)

    r = j.start()
    run_import(r, de, False, mapping)
    # every row, the short one too, and a closing message that says so
    r.click(r.find("push button", "OK", r.dialog_with("label", "3 von 3 Zeilen übernommen.")))
    r.no_dialog_with("label", "3 von 3 Zeilen übernommen.")
    r.wait_ref(ref(5))   # the form offered a number the import took: it moves on
    r.show_row(3, ref(4))
    check_eq((r.field_text("Vorname"), r.field_text("Name"), r.field_text("Ort")),
             ("Hans Peter", "Schulze-Lindenberg", "Frankfurt am Main"), "imported row")
    check_eq(r.quit(), 0, "exit code")
    after_de = [row(ref(1), "M", Name="Vorher"),
                row(ref(2), "", Vorname="Anna-Maria", Name="Müller-Lüdenscheidt", Ort="Köln am Rhein"),
                row(ref(3), "", Vorname="a", Name="kurz", Ort="b"),
                row(ref(4), "", Vorname="Hans Peter", Name="Schulze-Lindenberg", Ort="Frankfurt am Main")]
    check_file_rows(csv, after_de)
    check_eq(j.settings().get("maxrow"), "5", "maxrow after the import")

    r = j.start()
    r.wait_ref(ref(5))
    run_import(r, en, True, mapping)
    r.click(r.find("push button", "OK", r.dialog_with("label", "1 von 1 Zeile übernommen.")))
    r.no_dialog_with("label", "1 von 1 Zeile übernommen.")
    check_eq(r.quit(), 0, "exit code")
    # the English field was quoted for its comma; the quotes go, as in
    # every CSV reader
    check_file_rows(csv, after_de + [row(ref(5), "", Vorname="Elizabeth", Name="Smithington-Jones",
                                         Ort="London, UK")])
    check_eq(j.settings().get("maxrow"), "6", "maxrow after the English import")

    r = j.start()
    r.show_row(4, ref(5))
    check_eq(r.field_text("Ort"), "London, UK", "quoted cell text read back")
    check_eq(r.quit(), 0, "exit code")


def j5_english(j):
    """"&englisch", a store, quit: file and setting use ','; the next start
    reads it."""
    csv, raw = seed(j, [row(ref(1), "M", Typ="Kunde", Firma="Meier, Müller & Co", Name="A")], 2)
    r = j.start()
    st = r.menu_item_states("&CSV Typ")
    check_eq((st["deutsch"][1], st["englisch"][1]), (True, False), "radio items at start")
    r.menu("&CSV Typ", "&englisch")
    d.wait_for("englisch checked", lambda: r.menu_item_states("&CSV Typ")["englisch"][1])
    r.set_field("Name", "B")
    r.click(r.editor_save())
    r.wait_ref(ref(3))
    check_eq(r.quit(), 0, "exit code")
    expect = [row(ref(1), "M", Typ="Kunde", Firma="Meier, Müller & Co", Name="A"),
              row(ref(2), "M", Typ="Kunde", Name="B")]
    check_file_rows(csv, expect, sep=",")
    check(b'"Meier, M\xc3\xbcller & Co",' in d.read_bytes(csv), "comma value quoted")
    check_eq(j.settings().get("eng"), "1", "eng setting")

    r = j.start()
    st = r.menu_item_states("&CSV Typ")
    check_eq((st["deutsch"][1], st["englisch"][1]), (False, True), "radio items after restart")
    r.show_row(0, ref(1))
    check_eq(r.field_text("Firma"), "Meier, Müller & Co", "comma value read back")
    r.menu("&CSV Typ", "&deutsch")
    d.wait_for("deutsch checked", lambda: r.menu_item_states("&CSV Typ")["deutsch"][1])
    check_eq(r.quit(), 0, "exit code")
    check_eq(j.settings().get("eng"), "0", "eng setting after deutsch")
    check_file_rows(csv, expect, sep=",")   # not rewritten


def j6_prefix(j):
    """A new prefix shows at once, with numbers of its own from 1, and is in
    the settings after a normal quit; an emptied prefix field keeps the last
    prefix."""
    csv, raw = seed(j, [], 5)
    r = j.start()
    r.wait_ref(ref(5))
    pf = r.prefix_field()
    check_eq(d.text_of(pf), "ARN", "prefix field")
    r.set_text(pf, "KD")
    r.wait_ref(ref(1, "KD"))
    r.set_field("Name", "Präfix")
    r.click(r.editor_save())
    r.wait_ref(ref(2, "KD"))
    r.set_text(pf, "")
    time.sleep(0.3)
    r.wait_ref(ref(2, "KD"))
    check_eq(r.quit(), 0, "exit code")
    s = j.settings()
    check_eq((s.get("prefix"), s.get("maxrow")), ("KD", "2"), "settings")
    check_file_rows(csv, [row(ref(1, "KD"), "M", Typ="Kunde", Name="Präfix")])

    r = j.start()
    check_eq(d.text_of(r.prefix_field()), "KD", "prefix field after restart")
    r.wait_ref(ref(2, "KD"))
    check_eq(r.close_box(), 0, "exit code")


def j7_copy_mail_xml(j):
    """Clipboard texts, the mail handler and the XML export."""
    csv, raw = seed(j, [], 3)
    log = d.Rurezada(j.binary, j.home, j.desktop).register_mail_handler()
    r = j.start()
    vals = {"Anrede": "Herr", "Vorname": "Jörg", "Name": "O'Neil <&> \"x\"",
            "Straße": "Hauptstraße", "Nr.": "5a", "PLZ": "12345", "Ort": "Köln",
            "E-Mail": "max muster;x@example.com", "sonst": "é\\"}
    for f, v in vals.items():
        r.set_field(f, v)

    r.menu("&Bearbeiten", "&Kopieren")
    elems = [("Ref.Nr.", ref(3)), ("Markierung", "M")] + \
        [(f, vals.get(f, "Kunde" if f == "Typ" else "")) for f in FIELDS]
    copy = "".join(f"{n}\t{v}\r\n" for n, v in elems)
    d.wait_for("the copy text on the clipboard", lambda: d.clipboard() == copy, timeout=10)
    r.menu("&Bearbeiten", "&Anschrift kopieren")
    postal = "Herr\r\nJörg\tO'Neil <&> \"x\"\r\nHauptstraße\t5a\r\n12345\tKöln\r\n\r\n" \
             "max muster;x@example.com\r\n"
    d.wait_for("the postal address on the clipboard", lambda: d.clipboard() == postal, timeout=10)

    r.menu("&Bearbeiten", "&Email aufrufen")
    d.wait_for("the mail handler's call", lambda: os.path.exists(log), timeout=20)
    calls = open(log, encoding="utf-8").read().split("\n\n")
    args = calls[0].split("\n")
    check_eq(len(args), 1, f"arguments of the mail handler {args!r}")
    check(args[0].startswith("mailto:") and " " not in args[0], f"mailto URL {args[0]!r}")
    check_eq(urllib.parse.unquote(args[0][len("mailto:"):]), "max muster;x@example.com",
             "address in the mailto URL")

    xml = j.path("adresse.xml")
    r.menu("&Bearbeiten", "Adresse nach &XML")
    r.answer_file_chooser(xml)
    d.wait_for("the XML file", lambda: os.path.exists(xml) and os.path.getsize(xml) > 0)
    esc = {"Jörg": "J&#246;rg", "O'Neil <&> \"x\"": "O&apos;Neil &lt;&amp;&gt; &quot;x&quot;",
           "Hauptstraße": "Hauptstra&#223;e", "Köln": "K&#246;ln"}
    body = "".join(f"<{n}>{esc.get(v, v)}</{n}>\n" for n, v in elems)
    expect = ('<?xml version="1.0" encoding="UTF-8"?>\n<Adresse>\n' + body + "</Adresse>\n")
    check_eq(d.read_bytes(xml), expect.encode("utf-8"), "XML file")
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(csv), raw, "address file untouched")


def j8_drop_file(j):
    """"&Datei-Eintrag löschen": storing and import do nothing, the path
    setting is empty at once."""
    rows = [row(ref(1), "M", Name="Bleibt")]
    csv, raw = seed(j, rows, 2)
    r = j.start()
    st = r.menu_item_states("&Datei")
    check_eq((st["Datei wählen"][0], st["Datei-Eintrag löschen"][0], st["Rurezada importieren"][0]),
             (False, True, True), "file menu with a stored path")
    r.menu("&Datei", "&Datei-Eintrag löschen")
    d.wait_for("the path field emptied", lambda: d.text_of(r.path_field()) == "")
    check_eq(j.settings().get("path"), "", "path setting emptied at once")
    st = r.menu_item_states("&Datei")
    check_eq((st["Datei wählen"][0], st["Datei-Eintrag löschen"][0], st["Rurezada importieren"][0]),
             (True, False, False), "file menu after dropping the file")
    r.set_field("Name", "Nicht gespeichert")
    r.click(r.editor_save())
    r.wait_ref(ref(0))
    r.show_row(0, ref(1))
    check_eq(r.field_text("Name"), "Bleibt", "the list keeps its row")
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(csv), raw, "address file untouched")
    check(not os.path.exists(csv + ".bak"), "no save")
    s = j.settings()
    check_eq((s.get("path"), s.get("maxrow")), ("", "0"), "settings after the run")

    r = j.start()
    st = r.menu_item_states("&Datei")
    check_eq((st["Datei wählen"][0], st["Datei-Eintrag löschen"][0]), (True, False),
             "file menu at the next start")
    check_eq(d.text_of(r.path_field()), "", "path field at the next start")
    check_eq(r.quit(), 0, "exit code")


def j0_sample_roundtrip(j):
    """A stored path: the sample address file is listed, and the list's
    "speichern" writes it back byte for byte, the previous file in ".bak"."""
    sample = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "sample.csv")
    raw = d.read_bytes(sample)
    csv = j.path("sample.csv")
    with open(csv, "wb") as f:
        f.write(raw)
    j.write_settings(maxrow=6, eng=0, path=csv)
    r = j.start()
    r.wait_ref(ref(6))
    r.show_row(0, ref(1))
    r.click(r.list_save())
    d.wait_for("the backup of the saved list", lambda: os.path.exists(csv + ".bak"))
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(csv), raw, "the saved address file")
    check_eq(d.read_bytes(csv + ".bak"), raw, "its backup")


def j9_save_fails(j):
    """The address file's folder is gone: the save at the end of the run
    tells the user which file could not be saved, and nothing is left half
    written."""
    folder = j.path("fehlt")
    csv = os.path.join(folder, "adr.csv")
    j.write_settings(maxrow=1, eng=0, path=csv)
    r = j.start()
    r.wait_ref(ref(1))
    r.set_field("Name", "Weg")
    r.click(r.editor_save())
    r.wait_ref(ref(2))
    r.menu("&Datei", "&Beenden")
    msg = f'Die Adress-Datei "{csv}" konnte nicht gespeichert werden.'
    dlg = r.dialog_with("label", msg)
    r.click(r.find("push button", "OK", dlg))
    check_eq(r.wait_exit(), 0, "exit code")
    check(not os.path.exists(folder), "nothing written")
    check_eq(j.settings().get("maxrow"), "2", "maxrow")


def recovery_copy(csv):
    """The hidden recovery copy beside an address file."""
    folder, name = os.path.split(csv)
    return os.path.join(folder, "." + name + ".rz-recover")


def store_name(r, name, next_ref):
    r.set_field("Name", name)
    r.click(r.editor_save())
    r.wait_ref(next_ref)


def j10_signal_end(j):
    """The desktop logging out (SIGTERM) after a store: the address is in
    the file and the settings are written, as with "Beenden". The terminal
    closed (SIGHUP) while the fill dialog is open: the dialog is cancelled
    and the stored address saved all the same."""
    rows = [row(ref(1), "M", Typ="Kunde", Name="Vorher")]
    csv, raw = seed(j, rows, 2)
    r = j.start()
    store_name(r, "Abgemeldet", ref(3))
    r.proc.send_signal(signal.SIGTERM)
    check_eq(r.wait_exit(), 0, "exit code after SIGTERM")
    after = rows + [row(ref(2), "M", Typ="Kunde", Name="Abgemeldet")]
    check_file_rows(csv, after)
    check_eq(d.read_bytes(csv + ".bak"), raw, ".bak holds the file before the save")
    check_eq(j.settings().get("maxrow"), "3", "maxrow written at the end")
    check(not os.path.exists(recovery_copy(csv)), "a recovery copy was left behind")

    r = j.start()
    store_name(r, "Aufgelegt", ref(4))
    r.press("füllen")
    r.dialog_with("push button", "Abbruch")
    r.proc.send_signal(signal.SIGHUP)
    check_eq(r.wait_exit(), 0, "exit code after SIGHUP")
    check_file_rows(csv, after + [row(ref(3), "M", Typ="Kunde", Name="Aufgelegt")])
    check_eq(j.settings().get("maxrow"), "4", "maxrow written at the end")
    check(not os.path.exists(recovery_copy(csv)), "a recovery copy was left behind")


def answer_recovery(r, copy, button):
    """Checks the start-up question about the copy and presses `button`."""
    when = time.strftime("%d.%m.%Y %H:%M", time.localtime(os.stat(copy).st_mtime))
    dlg = r.dialog_with("push button", button)
    texts = [d.name(t) for t in r.find_all("label", None, dlg)]
    question = f"Ungespeicherte Änderungen vom {when} wiederherstellen?"
    check(question in texts, f"the question {question!r} among {texts!r}")
    check(all(not re.search(r"\d\d\.\d\d\.\d{4} \d\d:\d\d", t) or t == question for t in texts),
          f"another date shown: {texts!r}")
    r.click(r.find("push button", button, dlg))
    r.no_dialog_with("push button", button)


def j11_crash_recovery(j):
    """A run killed after a store leaves the address file as it was and a
    recovery copy beside it; the next start asks, "Ja" brings the address
    back as a change that the end saves. After another crash, a question
    left unanswered by a logout keeps the copy; "Nein" then drops it, and
    the address stored before the crash is not there."""
    rows = [row(ref(1), "M", Typ="Kunde", Name="Vorher")]
    csv, raw = seed(j, rows, 2)
    copy = recovery_copy(csv)

    r = j.start()
    store_name(r, "Gerettet", ref(3))
    d.wait_for("the recovery copy holding the address",
               lambda: os.path.exists(copy) and "Gerettet" in d.read_bytes(copy).decode("utf-8"))
    r.kill()
    check_eq(d.read_bytes(csv), raw, "the address file after the crash")
    check_eq(j.settings().get("maxrow"), "2", "maxrow after the crash (never written)")

    r = j.start()
    answer_recovery(r, copy, "Ja")
    r.wait_ref(ref(3))          # past the recovered number
    r.show_row(1, ref(2))
    check_eq(r.field_text("Name"), "Gerettet", "the recovered address")
    check_eq(d.read_bytes(csv), raw, "the address file before the end of the run")
    check_eq(r.quit(), 0, "exit code")
    saved = rows + [row(ref(2), "M", Typ="Kunde", Name="Gerettet")]
    check_file_rows(csv, saved)
    check(not os.path.exists(copy), "the copy was not removed at the end")
    check_eq(j.settings().get("maxrow"), "3", "maxrow")

    r = j.start()
    store_name(r, "Verloren", ref(4))
    d.wait_for("the recovery copy holding the address",
               lambda: os.path.exists(copy) and "Verloren" in d.read_bytes(copy).decode("utf-8"))
    r.kill()
    before = d.read_bytes(csv)
    kept = d.read_bytes(copy)

    # Logged out while the question is open: no answer, so the copy stays.
    r = j.start()
    r.dialog_with("push button", "Ja")
    r.proc.send_signal(signal.SIGTERM)
    check_eq(r.wait_exit(), 0, "exit code after SIGTERM during the question")
    check_eq(d.read_bytes(copy), kept, "the copy after an unanswered question")
    check_eq(d.read_bytes(csv), before, "the address file after an unanswered question")

    r = j.start()
    answer_recovery(r, copy, "Nein")
    d.wait_for("the copy removed", lambda: not os.path.exists(copy))
    r.wait_ref(ref(3))          # the number stored before the crash
    r.show_row(1, ref(2))
    check_eq(r.field_text("Name"), "Gerettet", "the saved address")
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(csv), before, "the address file (nothing to save)")
    check_file_rows(csv, saved)


def j12_vcard(j):
    """"vCard importieren..." with a duplicate and a malformed card, then
    "vCard exportieren..." of every row; the list is saved at the end."""
    csv, raw = seed(j, [row(ref(1), "M", Firma="Weber AG", Vorname="Jörg", Name="Weber")], 2)
    cards = j.path("kontakte.vcf")
    with open(cards, "wb") as f:
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Neumann;Anna;;;\r\nEMAIL:anna@example.org\r\n"
                "END:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Weber;Jörg;;;\r\nORG:Weber AG\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nkaputt\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Zweig;Bruno\r\nTEL;CELL:0170 1234\r\nEND:VCARD\r\n"
                .encode("utf-8"))
    out = j.path("export.vcf")

    r = j.start()
    r.wait_ref(ref(2))
    st = r.menu_item_states("&Datei")
    check_eq((st["vCard importieren..."][0], st["vCard exportieren..."][0]), (True, True),
             "vCard items with an address file")
    r.menu("&Datei", "vCard i&mportieren...")
    r.answer_file_chooser(cards)
    msg = "2 Adressen importiert, 1 schon vorhanden, 1 Karte fehlerhaft (Zeile 11)"
    r.click(r.find("push button", "OK", r.dialog_with("label", msg)))
    r.no_dialog_with("label", msg)
    r.wait_ref(ref(4))   # the form offers the number after the imported ones

    # It asks which addresses and opens on every row.
    r.menu("&Datei", "vCard e&xportieren...")
    ask = r.dialog_with("radio button", "alle (3)")
    r.click(r.find("push button", "Exportieren...", ask))
    r.no_dialog_with("radio button", "alle (3)")
    r.answer_file_chooser(out)
    msg = f'3 Adressen nach "{out}" exportiert.'
    r.click(r.find("push button", "OK", r.dialog_with("label", msg)))
    r.no_dialog_with("label", msg)

    r.show_row(2, ref(3))
    check_eq((r.field_text("Vorname"), r.field_text("Name"), r.field_text("Mobil")),
             ("Bruno", "Zweig", "0170 1234"), "imported row")
    check_eq(r.quit(), 0, "exit code")

    check_file_rows(csv, [row(ref(1), "M", Firma="Weber AG", Vorname="Jörg", Name="Weber"),
                          row(ref(2), "", Vorname="Anna", Name="Neumann", E_Mail="anna@example.org"),
                          row(ref(3), "", Vorname="Bruno", Name="Zweig", Mobil="0170 1234")])
    check_eq(j.settings().get("maxrow"), "4", "maxrow after the import")
    text = d.read_bytes(out).decode("utf-8")
    check_eq(text.count("BEGIN:VCARD\r\n"), 3, "cards in the export")
    for n in ("N:Weber;Jörg;;;", "N:Neumann;Anna;;;", "N:Zweig;Bruno;;;"):
        check(n + "\r\n" in text, f"{n} in the export")


def j13_open_by_name(j):
    """`rurezada FILE.csv` takes the address file as "Datei wählen" does;
    `rurezada FILE.vcf` imports the cards into the file in use; a name
    where there is no file gets the message of "Datei wählen"."""
    old_rows = [row(ref(1), "M", Typ="Kunde", Name="Vorher")]
    old, old_raw = seed(j, old_rows, 2)
    other_rows = [row(ref(5), "", Typ="Kunde", Name="Anders")]
    other = j.path("anders.csv")
    other_raw = write_address_file(other, other_rows)

    r = j.start(other)
    d.wait_for("the path field showing the named file", lambda: d.text_of(r.path_field()) == other)
    r.wait_ref(ref(6))
    r.show_row(0, ref(5))
    check_eq(r.field_text("Name"), "Anders", "the named file's address")
    check_eq(j.settings().get("path"), other, "path setting written at once")
    check_eq(r.quit(), 0, "exit code")
    check_eq(d.read_bytes(other), other_raw, "the named file (nothing changed, nothing saved)")
    check_eq(d.read_bytes(old), old_raw, "the file used before")

    cards = j.path("karten.vcf")
    with open(cards, "wb") as f:
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zweig;Bruno;;;\r\nEND:VCARD\r\n".encode("utf-8"))
    r = j.start(cards)
    msg = "1 Adresse importiert, 0 schon vorhanden, 0 Karten fehlerhaft"
    r.click(r.find("push button", "OK", r.dialog_with("label", msg)))
    r.no_dialog_with("label", msg)
    r.wait_ref(ref(7))
    check_eq(r.quit(), 0, "exit code")
    check_file_rows(other, other_rows + [row(ref(6), "", Vorname="Bruno", Name="Zweig")])

    missing = j.path("fehlt.csv")
    r = j.start(missing)
    msg = f'Die Datei "{missing}" konnte nicht gelesen werden.'
    dlg = r.dialog_with("label", msg)
    r.click(r.find("push button", "OK", dlg))
    r.no_dialog_with("label", msg)
    check_eq(d.text_of(r.path_field()), other, "the path field after a missing file")
    check_eq(r.quit(), 0, "exit code")
    check_eq(j.settings().get("path"), other, "path setting after a missing file")
    check(not os.path.exists(missing), "a file was made for the missing name")


def j14_kill_after_save(j):
    """A run killed right after the list's "speichern" writes no settings,
    so the stored next number lags behind the file. The next start numbers
    on after the file's highest number: a new address gets a number of its
    own and overwrites nobody. Storing a number that another address has
    names that address in the question; after "zeige" the question is the
    usual one. "Neue Adresse" empties the form and offers the next number."""
    csv, raw = seed(j, [row(ref(1), "M", Typ="Kunde", Name="Eins")], 2)
    r = j.start()
    r.wait_ref(ref(2))
    store_name(r, "Zwei", ref(3))
    r.click(r.list_save())
    d.wait_for("the list saved", lambda: "Zwei" in d.read_bytes(csv).decode("utf-8"))
    r.kill()
    check_eq(j.settings().get("maxrow"), "2", "maxrow after the kill (never written)")

    r = j.start()
    r.wait_ref(ref(3))          # past the file's highest number
    store_name(r, "Drei", ref(4))

    # a taken number typed by hand: the question names its address
    r.set_text(r.refnr_field(), ref(1))
    r.set_field("Name", "Fremd")
    r.click(r.editor_save())
    dlg = r.dialog_with("radio button", "   überschreiben")
    r.find("label", "   Sie gehört zu:\n   Eins (" + ref(1) + ")", dlg)
    r.click(r.find("push button", "Abbruch", dlg))
    r.no_dialog_with("radio button", "   überschreiben")

    # after "zeige" the usual question, naming nobody
    r.show_row(1, ref(2))
    r.set_field("Ort", "Bonn")
    r.click(r.editor_save())
    dlg = r.dialog_with("radio button", "   überschreiben")
    check(not r.find_all("label", "   Sie gehört zu:\n   Zwei (" + ref(2) + ")", dlg),
          "the address shown was named")
    r.click(r.find("push button", "Ok", dlg))
    r.no_dialog_with("radio button", "   überschreiben")

    # "Neue Adresse" (Ctrl+N): an empty form under the next number
    r.focus_text(r.form_field("Name"))
    d.key("ctrl+n")
    d.wait_for("the form emptied", lambda: r.field_text("Name") == "" and r.field_text("Ort") == "")
    r.wait_ref(ref(4))
    store_name(r, "Vier", ref(5))
    check_eq(r.quit(), 0, "exit code")

    check_file_rows(csv, [
        row(ref(1), "M", Typ="Kunde", Name="Eins"),
        row(ref(2), "M", Typ="Kunde", Name="Zwei", Ort="Bonn"),
        row(ref(3), "M", Typ="Kunde", Name="Drei"),
        row(ref(4), "M", Typ="Kunde", Name="Vier")])
    check_eq(j.settings().get("maxrow"), "5", "maxrow")


JOURNEYS = {
    "sample_roundtrip": j0_sample_roundtrip,
    "first_run": j1_first_run,
    "existing_ref": j2_existing_ref,
    "list_commands": j3_list_commands,
    "import": j4_import,
    "english": j5_english,
    "prefix": j6_prefix,
    "copy_mail_xml": j7_copy_mail_xml,
    "drop_file": j8_drop_file,
    "save_fails": j9_save_fails,
    "signal_end": j10_signal_end,
    "crash_recovery": j11_crash_recovery,
    "vcard": j12_vcard,
    "open_by_name": j13_open_by_name,
    "kill_after_save": j14_kill_after_save,
}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", default=os.path.join(os.getcwd(), "e2e-work"))
    ap.add_argument("journeys", nargs="*")
    a = ap.parse_args()
    names = a.journeys or list(JOURNEYS)
    unknown = [n for n in names if n not in JOURNEYS]
    if unknown:
        ap.error(f"unknown journeys {unknown}; known: {list(JOURNEYS)}")
    if len(names) > 1 or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        # One process and one D-Bus session per journey: the accessibility
        # library stays bound to the bus it first met.
        failed = []
        for n in names:
            rc = subprocess.run(["dbus-run-session", "--", sys.executable, os.path.abspath(__file__),
                                 "--bin", a.bin, "--work", a.work, n]).returncode
            if rc != 0:
                failed.append(n)
        print("failed: " + " ".join(failed) if failed else "all passed", flush=True)
        return 1 if failed else 0
    n = names[0]
    t0 = time.monotonic()
    try:
        with d.Journey(n, os.path.abspath(a.bin), a.work) as j:
            JOURNEYS[n](j)
    except Exception:
        traceback.print_exc()
        print(f"FAIL {n} ({time.monotonic() - t0:.1f}s)", flush=True)
        return 1
    print(f"PASS {n} ({time.monotonic() - t0:.1f}s)", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
