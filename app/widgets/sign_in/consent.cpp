/*
 * Provides the consent texts with their links, the two consent check boxes of the sign-in form,
 * and a dialog that asks for acceptance of the terms. The texts are written as Markdown, converted
 * to HTML with underlined links, and shown in labels that hand a clicked link to the application's
 * URL opener. The check boxes hold no state of their own: they mirror two providers in the store
 * and write the user's changes back. The dialog leaves those providers alone and reports its
 * outcome through a callback.
 */
#include "app/widgets/sign_in/consent.h"

#include "app/theme/theme.h"

#include "app/business/app_services.h"
#include "app/business/sign_in.h"
#include "app/widgets/common/primary_button.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace quorvane::app {

namespace {

// A link target as Markdown accepts it: encoded, with parentheses escaped so that they cannot end
// the link early.
QString markdownTarget(const QUrl& url) {
    QString text = QString::fromLatin1(url.toEncoded());
    // Markdown ends a target at an unbalanced closing parenthesis. A path such as `a_(b)` becomes
    // `a_%28b%29`, which still names the same characters.
    text.replace(u'(', QStringLiteral("%28"));
    text.replace(u')', QStringLiteral("%29"));
    return text;
}

// Nine tenths of the widget's own size, so 10 points become 9.
QFont smallBodyFont(const QWidget* widget) {
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

// The distance from a check box's left edge to its label text, as the current style draws it: an
// indicator of 16 and a spacing of 6 give 22. The notes use it as their left margin to line up
// with the label above.
int checkBoxIndent(const QWidget* widget) {
    const QStyle* style = widget->style();
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, widget);
}

} // namespace

// Works in two passes over a temporary document: the first records where the links are, the second
// underlines them.
QString markdownWithUnderlinedLinks(const QString& markdown, const QFont& font) {
    QTextDocument document;
    document.setDefaultFont(font);
    document.setMarkdown(markdown);
    // Ranges first: merging formats reshapes the fragments being walked.
    std::vector<std::pair<int, int>> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links.emplace_back(it.fragment().position(), it.fragment().length());
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    for (const auto& [position, length] : links) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        // Keeping the anchor selects the link's characters: position 5 and length 4 select from 5
        // to 9.
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        // Merging sets just the underline and leaves the link target and other formatting in
        // place; replacing the format would lose them.
        cursor.mergeCharFormat(underline);
    }
    return document.toHtml();
}

// The label keeps a reference to the store for later clicks, so the store must outlive it.
QLabel* makeLinkLabel(const QString& markdown, cells::Store& store, QWidget* parent, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    // Rendered from Markdown once; the links take the palette's link colour when drawn.
    label->setTextFormat(Qt::RichText);
    label->setText(markdownWithUnderlinedLinks(markdown, font));
    // `text()` now returns the generated HTML, so the Markdown source is kept beside it as a
    // property.
    label->setProperty("markdown", markdown);
    label->setWordWrap(true);
    // With this on, the label would open links itself and not emit `linkActivated`, bypassing the
    // application's opener.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The opener is looked up at the time of the click, so one set after the label was made is
    // used. Without an opener the click has no effect.
    QObject::connect(label, &QLabel::linkActivated, label, [&store](const QString& link) {
        const auto& opener = appServices(store).urlOpener;
        // Strict parsing yields an invalid URL for a malformed link instead of trying to repair
        // it.
        if (opener)
            opener->open(QUrl(link, QUrl::StrictMode));
    });
    return label;
}

QString termsConsentMarkdown() {
    const ConsentLinks links = consentLinks();
    return QStringLiteral("You will need to accept our [Terms & Conditions](") + markdownTarget(links.terms) +
           QStringLiteral(") and [Privacy Policy](") + markdownTarget(links.privacy) +
           QStringLiteral(") to create your account.");
}

QString consentDialogMarkdown() {
    const ConsentLinks links = consentLinks();
    return QStringLiteral("You need to accept Quorvane's [Terms & Conditions](") + markdownTarget(links.terms) +
           QStringLiteral(") and [Privacy Policy](") + markdownTarget(links.privacy) +
           QStringLiteral(") to continue");
}

ConsentChecks::ConsentChecks(cells::Store& store, QWidget* parent) : QWidget(parent), m_store(store) {
    // Each box with its note right under it, and 12 pixels between the two: no other spacing.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // A check box label takes "&" as a mnemonic marker; the doubled one shows as itself.
    m_acceptTerms = new QCheckBox(QStringLiteral("Accept Quorvane's Terms && Conditions"), this);
    m_acceptTerms->setObjectName(QStringLiteral("acceptTerms"));
    layout->addWidget(m_acceptTerms);
    auto* termsText = makeLinkLabel(termsConsentMarkdown(), store, this, smallBodyFont(this));
    termsText->setObjectName(QStringLiteral("termsText"));
    termsText->setContentsMargins(checkBoxIndent(this), 0, 0, 0);
    layout->addWidget(termsText);

    layout->addSpacing(12);

    m_joinMailingList = new QCheckBox(QStringLiteral("Join the Quorvane mailing list"), this);
    m_joinMailingList->setObjectName(QStringLiteral("joinMailingList"));
    layout->addWidget(m_joinMailingList);
    auto* mailingText = new QLabel(
        QStringLiteral("We will only send important updates about once a month or when something big happens."), this);
    mailingText->setObjectName(QStringLiteral("mailingListText"));
    mailingText->setWordWrap(true);
    mailingText->setFont(smallBodyFont(this));
    mailingText->setContentsMargins(checkBoxIndent(this), 0, 0, 0);
    layout->addWidget(mailingText);

    // Copies both values from the store into the boxes. `setChecked` emits `toggled` only on a
    // real change, so a click that goes to the store and comes back here ends instead of looping.
    auto sync = [this] {
        m_acceptTerms->setChecked(m_store.read(acceptTermsProvider));
        m_joinMailingList->setChecked(m_store.read(joinMailingListProvider));
    };
    // Runs before the `toggled` connections exist, so showing the initial values does not write
    // them back to the store.
    sync();
    m_store.watch(this, acceptTermsProvider, sync);
    m_store.watch(this, joinMailingListProvider, sync);
    connect(m_acceptTerms, &QCheckBox::toggled, this, [this](bool on) { m_store.set(acceptTermsProvider, on); });
    connect(m_joinMailingList, &QCheckBox::toggled, this,
            [this](bool on) { m_store.set(joinMailingListProvider, on); });
}

// Returns while the dialog is still open; the answer arrives later through `onResult`. The store
// must outlive the dialog, whose links refer to it.
void showConsentDialog(QWidget* parent, cells::Store& store, std::function<void(bool accepted)> onResult) {
    auto* dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("consentDialog"));
    dialog->setWindowTitle(QStringLiteral("Accept Terms & Conditions"));
    dialog->setModal(true);
    dialog->setFixedWidth(scaledToFont(300, dialog));

    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("Accept Terms & Conditions"), dialog);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* text = makeLinkLabel(consentDialogMarkdown(), store, dialog, dialog->font());
    text->setObjectName(QStringLiteral("consentText"));
    layout->addWidget(text);

    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    // Buttons in a dialog are auto-default, so Cancel would take over Enter when focused; this
    // leaves Enter with the accept button.
    cancel->setAutoDefault(false);
    auto* accept = new PrimaryButton(QStringLiteral("Accept Terms"), dialog);
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);

    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    // `finished` follows both accepting and rejecting, so one handler covers both buttons and
    // Escape, which rejects and reports false. An empty callback is skipped.
    QObject::connect(dialog, &QDialog::finished, dialog, [onResult = std::move(onResult)](int result) {
        if (onResult)
            onResult(result == QDialog::Accepted);
    });
    dialog->open();
    // Enter or Space accepts right away, without tabbing past the links first.
    accept->setFocus();
}

} // namespace quorvane::app
