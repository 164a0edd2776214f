#include "app/widgets/common/sql_highlight.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <string>

namespace quorvane::app {

using session_report::SqlTokenKind;

namespace {

// The coloured tokens of `utf8`, positioned by `unitAt(byte offset)`.
template <class UnitAt> QList<SqlSpan> spansOf(std::string_view utf8, UnitAt unitAt) {
    QList<SqlSpan> spans;
    for (const auto& t : session_report::tokenizeSql(utf8)) {
        switch (t.kind) {
        case SqlTokenKind::word:
        case SqlTokenKind::op:
        case SqlTokenKind::punct:
        case SqlTokenKind::space:
            continue;
        default:
            break;
        }
        const qsizetype from = unitAt(t.start);
        spans.append({from, unitAt(t.start + t.length) - from, t.kind});
    }
    return spans;
}

} // namespace

QList<SqlSpan> sqlSpans(QStringView text) {
    // Most queries are ASCII: one byte per code unit, positions as they are.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        std::string ascii(static_cast<std::size_t>(text.size()), '\0');
        std::transform(text.begin(), text.end(), ascii.begin(), [](QChar c) { return static_cast<char>(c.unicode()); });
        return spansOf(ascii, [](std::size_t at) { return static_cast<qsizetype>(at); });
    }
    // Our own UTF-8 form, so that every byte offset maps back to a code unit (a lone surrogate is
    // written as U+FFFD, three bytes).
    std::string utf8;
    utf8.reserve(static_cast<std::size_t>(text.size()));
    std::vector<qsizetype> unitAt; // byte offset -> code unit where that character starts
    unitAt.reserve(static_cast<std::size_t>(text.size()) + 1);
    for (qsizetype k = 0; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        char32_t code = c;
        const qsizetype start = k;
        if (QChar::isHighSurrogate(c) && k + 1 < text.size() && QChar::isLowSurrogate(text[k + 1].unicode())) {
            code = QChar::surrogateToUcs4(c, text[k + 1].unicode());
            ++k;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD;
        }
        auto put = [&](unsigned value) {
            utf8 += static_cast<char>(value);
            unitAt.push_back(start);
        };
        if (code < 0x80) {
            put(code);
        } else if (code < 0x800) {
            put(0xC0 | (code >> 6));
            put(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            put(0xE0 | (code >> 12));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        } else {
            put(0xF0 | (code >> 18));
            put(0x80 | ((code >> 12) & 0x3F));
            put(0x80 | ((code >> 6) & 0x3F));
            put(0x80 | (code & 0x3F));
        }
    }
    unitAt.push_back(text.size());
    return spansOf(utf8, [&](std::size_t at) { return unitAt[at]; });
}

std::optional<QColor> sqlColor(SqlTokenKind kind, const SqlColors& colors) {
    switch (kind) {
    case SqlTokenKind::keyword:
        return colors.keyword;
    case SqlTokenKind::string:
        return colors.string;
    case SqlTokenKind::number:
        return colors.number;
    case SqlTokenKind::quotedName:
        return colors.quotedName;
    case SqlTokenKind::parameter:
        return colors.parameter;
    case SqlTokenKind::comment:
        return colors.comment;
    default:
        return std::nullopt;
    }
}

SqlHighlighter::SqlHighlighter(QTextDocument* document, QWidget* styleSource)
    : QSyntaxHighlighter(document), m_styleSource(styleSource) {
    if (m_styleSource)
        m_styleSource->installEventFilter(this);
}

bool SqlHighlighter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_styleSource && event->type() == QEvent::PaletteChange)
        rehighlight();
    return QSyntaxHighlighter::eventFilter(watched, event);
}

void SqlHighlighter::highlightBlock(const QString&) {
    const QTextBlock block = currentBlock();
    // The document is read as a whole: a new text starts again at its first block.
    if (block.blockNumber() == 0 || m_characters != document()->characterCount()) {
        m_spans = sqlSpans(document()->toPlainText());
        m_characters = document()->characterCount();
    }
    const SqlColors colors = sqlColors(brightnessOf(m_styleSource));
    const qsizetype from = block.position();
    const qsizetype to = from + block.length();
    auto it = std::lower_bound(m_spans.begin(), m_spans.end(), from,
                               [](const SqlSpan& s, qsizetype at) { return s.start + s.length <= at; });
    for (; it != m_spans.end() && it->start < to; ++it) {
        const auto color = sqlColor(it->kind, colors);
        if (!color)
            continue;
        QTextCharFormat format;
        format.setForeground(*color);
        if (it->kind == SqlTokenKind::comment)
            format.setFontItalic(true);
        const qsizetype start = std::max(it->start, from);
        const qsizetype end = std::min(it->start + it->length, to);
        setFormat(static_cast<int>(start - from), static_cast<int>(end - start), format);
    }
}

void drawSqlLines(QPainter& painter, const QPointF& topLeft, const QStringList& lines, const QString& source,
                  const QFontMetricsF& metrics, const QColor& plain, const SqlColors& colors) {
    // The text as wrapMonospaced laid it out.
    QString text = source;
    text.replace(QLatin1Char('\t'), QStringLiteral("    "));
    text.remove(QLatin1Char('\r'));
    // Only the part on screen is read, with a margin so that a word cut at the edge still reads whole.
    qsizetype shown = 64;
    for (const QString& line : lines)
        shown += line.size() + 1;
    const QList<SqlSpan> spans = sqlSpans(QStringView(text).left(std::min(shown, text.size())));

    qsizetype pos = 0;
    auto span = spans.begin();
    qreal y = topLeft.y();
    for (const QString& line : lines) {
        // Characters of the line that are text (a cut line ends with an ellipsis that is not).
        qsizetype same = 0;
        while (same < line.size() && pos + same < text.size() && line[same] == text[pos + same])
            ++same;
        qreal x = topLeft.x();
        qsizetype k = 0;
        while (k < line.size()) {
            QColor color = plain;
            qsizetype end = line.size();
            if (k < same) {
                const qsizetype at = pos + k;
                while (span != spans.end() && span->start + span->length <= at)
                    ++span;
                if (span != spans.end() && span->start <= at) {
                    color = sqlColor(span->kind, colors).value_or(plain);
                    end = std::min(same, span->start + span->length - pos);
                } else {
                    end = std::min(same, span != spans.end() ? span->start - pos : same);
                }
            }
            const QString run = line.mid(k, end - k);
            painter.setPen(color);
            painter.drawText(QPointF(x, y + metrics.ascent()), run);
            x += metrics.horizontalAdvance(run);
            k = end;
        }
        pos += same;
        if (pos < text.size() && text[pos] == QLatin1Char('\n')) {
            ++pos;
        } else {
            // A word-wrapped line drops the spaces at its break; the next line starts after them.
            while (pos < text.size() && text[pos] == QLatin1Char(' '))
                ++pos;
        }
        y += metrics.lineSpacing();
    }
}

} // namespace quorvane::app
