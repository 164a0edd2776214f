/*
 * Asks for an endpoint and, if wanted, one of its methods, and hands the pair to a callback when
 * the user adds it. Both choices are kept in the store and not in the drop-downs: a user's pick
 * writes to the store, and watches refill the lists from it. That way a choice survives while the
 * protocol information reloads and the lists are emptied.
 */
#include "app/widgets/dialogs/log_settings_override.h"

#include "app/theme/theme.h"

#include "app/business/config_handler.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

// The dialog's own choices: "" means no endpoint chosen yet, and any method.
const cells::StateProvider<QString> endpointProvider([] { return QString(); }, {.autoDispose = true});
const cells::StateProvider<QString> methodProvider([] { return QString(); }, {.autoDispose = true});

// The server's endpoints, or none while they load (a reload too) or when they failed.
ProtocolInfo protocolOf(cells::Store& store) {
    // The result is returned by value, so callers can go on using it after the store's state has
    // changed.
    const auto& state = store.read(protocolInfoProvider);
    if (state.hasData())
        return state.value();
    return ProtocolInfo::empty();
}

} // namespace

LogSettingsOverrideDialog::LogSettingsOverrideDialog(cells::Store& store, OnAdd onAdd, QWidget* parent)
    : QDialog(parent), m_store(store), m_onAdd(std::move(onAdd)) {
    setWindowTitle(QStringLiteral("Add Override"));
    setModal(true);
    setFixedWidth(scaledToFont(300, this));

    // Each opening starts with no endpoint and any method.
    m_store.set(endpointProvider, QString());
    m_store.set(methodProvider, QString());

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_endpoint = new QComboBox(this);
    m_method = new QComboBox(this);
    // The labels name their drop-downs.
    auto* endpointLabel = new QLabel(QStringLiteral("Endpoint"), this);
    endpointLabel->setBuddy(m_endpoint);
    auto* methodLabel = new QLabel(QStringLiteral("Method"), this);
    methodLabel->setBuddy(m_method);
    form->addRow(endpointLabel, m_endpoint);
    form->addRow(methodLabel, m_method);
    layout->addLayout(form);

    // "Cancel" then "Add" on every platform.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_add = new QPushButton(QStringLiteral("Add"), this);
    cancel->setAutoDefault(false);
    m_add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Reads the choices from the store, where an empty method means any and is passed on as no
    // value. The callback runs before accept(), so the caller has the override before the dialog
    // closes.
    connect(m_add, &QPushButton::clicked, this, [this] {
        const QString endpoint = m_store.read(endpointProvider);
        if (!m_add->isEnabled() || endpoint.isEmpty())
            return;
        const QString method = m_store.read(methodProvider);
        std::optional<std::string> chosenMethod;
        if (!method.isEmpty())
            chosenMethod = method.toStdString();
        if (m_onAdd)
            m_onAdd(endpoint.toStdString(), chosenMethod);
        accept();
    });

    // activated fires only for the user's picks, so refilling the list does not write back to the
    // store. The method is cleared because the new endpoint may not have it.
    connect(m_endpoint, &QComboBox::activated, this, [this](int index) {
        m_store.set(endpointProvider, m_endpoint->itemData(index).toString());
        m_store.set(methodProvider, QString());
    });
    connect(m_method, &QComboBox::activated, this,
            [this](int index) { m_store.set(methodProvider, m_method->itemData(index).toString()); });

    // The endpoints must be refilled before syncAdd, which searches the drop-down for the chosen
    // one.
    m_store.watch(this, protocolInfoProvider, [this] {
        fillEndpoints();
        fillMethods();
        syncAdd();
    });
    m_store.watch(this, endpointProvider, [this] {
        fillMethods();
        syncAdd();
    });
    m_store.watch(this, methodProvider, [this] { fillMethods(); });
    fillEndpoints();
    fillMethods();
    syncAdd();
}

void LogSettingsOverrideDialog::syncAdd() {
    // Only an endpoint that is chosen and offered: not while the protocol (re)loads.
    const QString chosen = m_store.read(endpointProvider);
    // Index 0 is "Select one" and -1 means not found, so only a real entry passes. With two
    // endpoints the second sits at index 2 and enables the button; during a reload it is not found
    // and the button is disabled.
    m_add->setEnabled(!chosen.isEmpty() && m_endpoint->findData(chosen) > 0);
}

void LogSettingsOverrideDialog::fillEndpoints() {
    const ProtocolInfo info = protocolOf(m_store);
    const QString chosen = m_store.read(endpointProvider);
    m_endpoint->clear();
    m_endpoint->addItem(QStringLiteral("Select one"), QString());
    for (const auto& endpoint : info.endpoints) {
        const QString name = QString::fromStdString(endpoint);
        m_endpoint->addItem(name, name);
    }
    // A chosen endpoint that is not offered gives -1, raised to 0 to show "Select one". The store
    // keeps the choice, so it is selected again when the endpoint returns.
    m_endpoint->setCurrentIndex(std::max(0, m_endpoint->findData(chosen)));
}

void LogSettingsOverrideDialog::fillMethods() {
    const ProtocolInfo info = protocolOf(m_store);
    const std::string endpoint = m_store.read(endpointProvider).toStdString();
    const QString chosen = m_store.read(methodProvider);
    m_method->clear();
    m_method->addItem(QStringLiteral("Any"), QString());
    // Looked up with find, so an unknown or empty endpoint adds nothing and leaves just "Any".
    if (auto it = info.methods.find(endpoint); it != info.methods.end()) {
        for (const auto& method : it->second) {
            const QString name = QString::fromStdString(method);
            m_method->addItem(name, name);
        }
    }
    // Falls back to "Any" in the display when the chosen method is not in the list.
    m_method->setCurrentIndex(std::max(0, m_method->findData(chosen)));
}

} // namespace quorvane::app
