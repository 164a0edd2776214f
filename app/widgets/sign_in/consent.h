#pragma once

// Consent to the terms: the two check boxes on the account creation step, and the dialog that asks
// for the terms when the box was left unticked.

#include "cells/cells.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace quorvane::app {

// "Accept Quorvane's Terms & Conditions" and "Join the Quorvane mailing list", each with a short text
// under it; bound both ways to acceptTermsProvider and joinMailingListProvider.
class ConsentChecks : public QWidget {
    Q_OBJECT
public:
    explicit ConsentChecks(cells::Store& store, QWidget* parent = nullptr);

    QCheckBox* acceptTermsBox() const { return m_acceptTerms; }
    QCheckBox* joinMailingListBox() const { return m_joinMailingList; }

private:
    cells::Store& m_store;
    QCheckBox* m_acceptTerms;
    QCheckBox* m_joinMailingList;
};

// A label showing Markdown (kept in its "markdown" property) in `font`, whose links are drawn in the
// palette's link colour and underlined, and open through the application's URL opener. A link that
// cannot be opened is ignored.
QLabel* makeLinkLabel(const QString& markdown, cells::Store& store, QWidget* parent, const QFont& font);
// The Markdown as rich text with its links underlined.
QString markdownWithUnderlinedLinks(const QString& markdown, const QFont& font);

// The consent text's Markdown, with the configured links.
QString termsConsentMarkdown();
QString consentDialogMarkdown();

// Shows the modal "Accept Terms & Conditions" dialog over `parent` and returns at once; once either
// button has closed it, calls `onResult` with true ("Accept Terms") or false ("Cancel", Escape).
void showConsentDialog(QWidget* parent, cells::Store& store, std::function<void(bool accepted)> onResult);

} // namespace quorvane::app
