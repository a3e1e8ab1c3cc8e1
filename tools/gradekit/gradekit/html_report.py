"""--html: the class report, one page of HTML with its charts in SVG."""
import decimal
import html
import io

from gradekit.output import write_file
from gradekit.points import score
from gradekit.reference import BUILT_IN
from gradekit.rows import NO_SUBMISSION, NOTHING_TO_GRADE, VERDICTS, by_submission
from gradekit.text import format_number, limit_text

# The colour of each verdict in the class report, and of the text on it.
VERDICT_COLOURS = {
    "pass": "#2f9e44", "wrong output": "#e03131", "bad format": "#f08c00",
    "bad output": "#d9480f", "read error": "#862e9c", "runtime error": "#c2255c",
    "no return": "#e64980", "step limit": "#1864ab", "output limit": "#0c8599",
    "time limit": "#5f3dc4", "too slow": "#fcc419", "build error": "#7c4a1e",
    "compile error": "#a08a00", "compile limit": "#ff8787", "missing file": "#868e96",
    "wrong table": "#a61e4d", "no submission": "#ced4da", "grader error": "#212529"}
DARK_TEXT = ("too slow", "compile limit", "no submission")
# The bins of the steps_ratio charts: below 0.5, 0.5 to 0.8, ..., 5 and up.
RATIO_EDGES = ("0.5", "0.8", "0.9", "1", "1.1", "1.25", "1.5", "2", "3", "5")
# The longest reason a cell of the report shows.
REASON_TEXT = 1000
# How the table's header marks a test that students do not see at once, by
# its visibility.
VISIBILITY_MARKS = {"hidden": "hidden", "after_due_date": "after due date",
                    "after_published": "once published"}

HTML_STYLE = """
body { font-family: system-ui, sans-serif; margin: 24px; color: #212529; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px; }
h2 { font-size: 17px; margin: 28px 0 8px; }
p { margin: 4px 0; }
.note { color: #495057; font-size: 13px; }
svg { display: block; margin: 6px 0; }
svg text { font-size: 11px; fill: #343a40; }
.legend { display: flex; flex-wrap: wrap; gap: 4px 14px; font-size: 13px; margin: 6px 0; }
.legend span::before { content: ""; display: inline-block; width: 12px; height: 12px;
  margin-right: 5px; vertical-align: -1px; background: var(--c); }
table.grid { border-collapse: collapse; font-size: 13px; }
table.grid th, table.grid td { border: 1px solid #dee2e6; padding: 3px 8px; text-align: left;
  white-space: nowrap; }
table.grid thead th { background: #f1f3f5; position: sticky; top: 0; }
table.grid td.score { text-align: right; }
table.grid td small { opacity: 0.85; }
table.grid th small.vis { display: block; font-weight: normal; font-size: 11px; color: #c92a2a; }
table.grid summary { cursor: pointer; }
table.grid .reason { white-space: pre-wrap; overflow-wrap: anywhere; min-width: 16em;
  max-width: 36em; margin: 4px 0 2px; padding: 4px 6px; background: #fff; color: #212529; }
.incomplete { display: inline-block; margin: 0 0 10px; padding: 6px 10px; font-weight: 600;
  background: #fff3bf; border: 1px solid #f08c00; }
ol.attention { display: flex; flex-wrap: wrap; gap: 2px 32px; margin: 6px 0;
  padding: 0; list-style-position: inside; }
.charts { display: flex; flex-wrap: wrap; gap: 8px 32px; }
"""


def html_report(rows, settings, graded=None):
    """The class report: one page, its style inline, its charts in SVG, no
    script and nothing fetched. On its first screen: the submissions that
    need attention, then the table of every submission, the lowest score
    first; the charts follow. GRADED is (N, M) when the rows are those of N
    of the M submissions of a run that was interrupted. Every text that
    comes from a submission (its name, a reason, which may hold a program's
    output) is escaped, in text, attributes and SVG alike."""
    def e(s):
        return html.escape(str(s), quote=True)

    subs = by_submission(rows)
    tests = sorted({r.test for r in rows})
    out = io.StringIO()
    w = out.write
    passed = sum(r.passed for r in rows)
    whole = sum(all(r.passed for r in mine) for mine in subs.values())
    w('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
      '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; '
      'style-src \'unsafe-inline\'">\n'
      '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
      '<title>gradekit: %d submissions, %d tests%s</title>\n<style>%s</style>\n</head>\n'
      '<body>\n' % (len(subs), len(tests), ", incomplete" if graded else "", HTML_STYLE))
    if graded:
        w('<p class="incomplete">Incomplete: %d of %d submissions graded</p>\n' % graded)
    w('<h1>Grading report</h1>\n<p>%s, %s each: %d of %d tests passed; %s every '
      'test.</p>\n' % (plural(len(subs), "submission"), plural(len(tests), "test"), passed,
                        len(rows), plural(whole, "submission") + (" passed" if whole != 1
                                                                  else " passes")))
    attention_list(w, e, needs_attention(subs, settings))
    scores = {sub: score(mine) for sub, mine in subs.items()}
    grid(w, e, subs, tests, scores, settings)
    charts(w, e, rows, tests, scores, settings)
    w("</body>\n</html>\n")
    return out.getvalue()


def share(earned, total):
    """EARNED over TOTAL, 0 when there is nothing to earn."""
    return earned / total if total else 0.0


def needs_attention(subs, settings):
    """The submissions that need attention, from their rows by name (SUBS):
    those that earned less than half of the points of the tests students
    see (every test that is not hidden), or have a grader error, or no
    submission, or nothing to grade in any test. Each is (name, earned,
    total, reasons), with the points of those tests; the lowest share
    first, then by name."""
    found = []
    for sub, mine in subs.items():
        seen = [r for r in mine if settings.get(r.test, {}).get(
            "visibility", BUILT_IN["visibility"]) != "hidden"]
        earned, total = score(seen)
        verdicts = {r.verdict for r in mine}
        reasons = [v for v in (NO_SUBMISSION, "grader error") if v in verdicts]
        if verdicts <= set(NOTHING_TO_GRADE):
            reasons.append("every test a " + " or ".join(sorted(verdicts)))
        if reasons or earned < total / 2:
            found.append((sub, earned, total, reasons))
    return sorted(found, key=lambda f: (share(f[1], f[2]), f[0]))


def attention_list(w, e, found):
    """The list of the submissions that need attention (needs_attention)."""
    w('<h2>Needs attention</h2>\n')
    if not found:
        w('<p class="note">None: every submission earned at least half of the points of '
          'the tests that are not hidden, with no grader error.</p>\n')
        return
    w('<p class="note">Less than half of the points of the tests that are not hidden, a '
      'grader error, no submission or nothing to grade; the lowest score first.</p>\n'
      '<ol class="attention">\n')
    for sub, earned, total, reasons in found:
        why = ": " + ", ".join(reasons) if reasons else ""
        w('<li><b>%s</b> %s of %s points%s</li>\n' % (
            e(sub), e(format_number(earned)), e(format_number(total)), e(why)))
    w('</ol>\n')


def grid(w, e, subs, tests, scores, settings):
    """The table of every submission and test, from the lowest score up,
    then by name; a test that students do not see at once is marked in the
    header, and a failing cell holds its reason, shown on a click."""
    w('<h2>Every submission</h2>\n<p class="note">Each cell is a test\'s verdict; click a '
      'failing one for the reason.</p>\n<table class="grid">\n<thead><tr><th>submission</th>'
      '<th>score</th>')
    for t in tests:
        mark = VISIBILITY_MARKS.get(settings.get(t, {}).get("visibility"))
        w('<th>%s%s</th>' % (e(t), '<small class="vis">%s</small>' % mark if mark else ""))
    w('</tr></thead>\n<tbody>\n')
    cell = {(r.submission, r.test): r for mine in subs.values() for r in mine}
    for sub in sorted(subs, key=lambda s: (share(*scores[s]), s)):
        earned, total = scores[sub]
        w('<tr><th scope="row">%s</th><td class="score">%s / %s</td>' % (
            e(sub), e(format_number(earned)), e(format_number(total))))
        for t in tests:
            r = cell.get((sub, t))
            if r is None:
                w("<td></td>")
                continue
            style = 'style="background: %s; color: %s"' % (
                VERDICT_COLOURS[r.verdict], "#000" if r.verdict in DARK_TEXT else "#fff")
            ratio = " <small>%sx</small>" % e(r.steps_ratio) if r.steps_ratio else ""
            reason = r.detail
            if len(reason) > REASON_TEXT:
                reason = reason[:REASON_TEXT - 1] + "\u2026"
            if r.steps_ratio and r.verdict != "too slow":
                reason += "%s%sx the reference's instructions" % ("\n" if reason else "",
                                                                   r.steps_ratio)
            if r.passed or not reason:
                w('<td %s%s>%s%s</td>' % (style, ' title="%s"' % e(reason) if reason else "",
                                          e(r.verdict), ratio))
            else:
                w('<td %s><details><summary>%s%s</summary><div class="reason">%s</div>'
                  '</details></td>' % (style, e(r.verdict), ratio, e(reason)))
        w("</tr>\n")
    w("</tbody>\n</table>\n")


def charts(w, e, rows, tests, scores, settings):
    """The charts: the histogram of the scores, each test's verdicts, and
    the instructions of the runs against the reference's."""
    # The scores of the class, in tenths of the points.
    bins = [0] * 10
    for earned, total in scores.values():
        percent = 100.0 * earned / total if total else 0.0
        bins[min(9, int(percent // 10))] += 1
    w('<h2>Scores</h2>\n<p class="note">Submissions by the share of the points they '
      'scored.</p>\n')
    w(bar_chart([("%d\u2013%d%%" % (10 * i, 10 * i + 10), [(n, "#1864ab", "%s scored %d%% "
                  "to %d%%%s" % (plural(n, "submission"), 10 * i, 10 * i + 10,
                                 "" if i < 9 else " inclusive"))])
                 for i, n in enumerate(bins)], e, 150))

    # Each test's verdicts, stacked: the test most fail, and why, first.
    w('<h2>Verdicts by test</h2>\n<p class="note">Each bar is one test\'s submissions by '
      'verdict; the tests most submissions fail come first.</p>\n')
    counts = {t: {} for t in tests}
    for r in rows:
        counts[r.test][r.verdict] = counts[r.test].get(r.verdict, 0) + 1
    order = sorted(tests, key=lambda t: (-sum(n for v, n in counts[t].items() if v != "pass"), t))
    label_w, bar_w, row_h = 150, 480, 26
    height = row_h * len(order) + 6
    w('<svg width="%d" height="%d" viewBox="0 0 %d %d" role="img" aria-label="verdicts by '
      'test">\n' % (label_w + bar_w + 130, height, label_w + bar_w + 130, height))
    for i, t in enumerate(order):
        y = 4 + i * row_h
        n = sum(counts[t].values())
        w('<text x="%d" y="%d" text-anchor="end">%s</text>\n' % (label_w - 8, y + 15, e(t)))
        x = float(label_w)
        for v in VERDICTS:
            k = counts[t].get(v, 0)
            if not k:
                continue
            width = bar_w * k / n
            w('<rect x="%.1f" y="%d" width="%.1f" height="%d" fill="%s"><title>%s: %d %s '
              '(%d%%)</title></rect>\n' % (x, y, width, row_h - 6, VERDICT_COLOURS[v], e(t), k,
                                          e(v), round(100 * k / n)))
            x += width
        w('<text x="%d" y="%d">%d of %d passed</text>\n' % (label_w + bar_w + 8, y + 15,
                                                             counts[t].get("pass", 0), n))
    w('</svg>\n<div class="legend">%s</div>\n' % "".join(
        '<span style="--c: %s">%s</span>' % (VERDICT_COLOURS[v], e(v))
        for v in VERDICTS if any(v in c for c in counts.values())))

    # The instructions of the runs with the expected values, against the
    # reference program's.
    ratios = {}
    for r in rows:
        if r.steps_ratio and r.verdict in ("pass", "too slow"):
            ratios.setdefault(r.test, []).append(r)
    if ratios:
        w('<h2>Instructions against the reference</h2>\n<p class="note">The runs that gave '
          'the expected values, by their instructions over the reference program\'s '
          '(steps_ratio).</p>\n<div class="charts">\n')
    edges = [decimal.Decimal(x) for x in RATIO_EDGES]
    labels = (["< %s" % RATIO_EDGES[0]] +
              ["%s\u2013%s" % (a, b) for a, b in zip(RATIO_EDGES, RATIO_EDGES[1:])] +
              ["\u2265 %s" % RATIO_EDGES[-1]])
    for t in sorted(ratios):
        values = sorted(decimal.Decimal(r.steps_ratio) for r in ratios[t])
        limit = settings.get(t, {}).get("max_ratio")
        w('<div><p><b>%s</b>: %s, median %sx%s</p>\n' % (
            e(t), plural(len(values), "run"), values[len(values) // 2],
            ", limit %sx" % limit_text(limit) if limit is not None else ""))
        bins = [[0, 0] for _ in labels]
        for r in ratios[t]:
            i = sum(decimal.Decimal(r.steps_ratio) >= edge for edge in edges)
            bins[i][r.verdict == "too slow"] += 1
        w(bar_chart([(labels[i], [(ok, "#1864ab", "%s at %sx" % (plural(ok, "run"), labels[i])),
                                  (slow, VERDICT_COLOURS["too slow"], "%s at %sx, too slow"
                                   % (plural(slow, "run"), labels[i]))])
                     for i, (ok, slow) in enumerate(bins)], e, 90, 54))
        w('</div>\n')
    if ratios:
        w('</div>\n')



def plural(n, noun):
    return "%d %s%s" % (n, noun, "" if n == 1 else "s")


def bar_chart(bars, e, plot_h, bar_w=46):
    """A column chart in SVG, PLOT_H high: BARS are (label, [(count, colour,
    title)...]), each column the counts stacked."""
    left, top, gap = 36, 14, 8
    most = max([sum(n for n, _, _ in stack) for _, stack in bars] + [1])
    width = left + len(bars) * (bar_w + gap) + 10
    height = top + plot_h + 40
    parts = ['<svg width="%d" height="%d" viewBox="0 0 %d %d" role="img">\n' % (
        width, height, width, height)]
    base = top + plot_h
    parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="#adb5bd"/>\n' % (
        left - 4, base, width - 6, base))
    parts.append('<text x="%d" y="%d" text-anchor="end">%d</text>\n' % (left - 8, top + 4, most))
    parts.append('<text x="%d" y="%d" text-anchor="end">0</text>\n' % (left - 8, base + 4))
    for i, (label, stack) in enumerate(bars):
        x = left + i * (bar_w + gap)
        y = base
        for n, colour, title in stack:
            if not n:
                continue
            h = plot_h * n / most
            y -= h
            parts.append('<rect x="%d" y="%.1f" width="%d" height="%.1f" fill="%s"><title>%s'
                         '</title></rect>\n' % (x, y, bar_w, h, colour, e(title)))
        total = sum(n for n, _, _ in stack)
        if total:
            parts.append('<text x="%d" y="%.1f" text-anchor="middle">%d</text>\n' % (
                x + bar_w / 2, y - 3, total))
        parts.append('<text x="%d" y="%d" text-anchor="middle">%s</text>\n' % (
            x + bar_w / 2, base + 15, e(label)))
    parts.append("</svg>\n")
    return "".join(parts)


def write(rows, path, settings, args):
    """--html: the class report. A run that was interrupted sets
    args.incomplete to (N, M): N of its M submissions were graded."""
    report = html_report(rows, settings, getattr(args, "incomplete", None))
    write_file(path, lambda f: f.write(report))
