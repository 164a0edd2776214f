#include "app/widgets/dialogs/log_settings_override.h"

#include "app/business/config_handler.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvane::app {

namespace {

// The dialog's own choices: "" means no endpoint chosen yet, and any method.
const cells::StateProvider<QString> endpointProvider([] { return QString(); }, {.autoDispose = true});
const cells::StateProvider<QString> methodProvider([] { return QString(); }, {.autoDispose = true});

// The server's endpoints, or none while they load or when they failed.
ProtocolInfo protocolOf(cells::Store& store) {
    const auto& state = store.read(protocolInfoProvider);
    if (const ProtocolInfo* info = state.valueOrNull())
        return *info;
    return ProtocolInfo::empty();
}

} // namespace

LogSettingsOverrideDialog::LogSettingsOverrideDialog(cells::Store& store, OnAdd onAdd, QWidget* parent)
    : QDialog(parent), m_store(store), m_onAdd(std::move(onAdd)) {
    setWindowTitle(QStringLiteral("Add Override"));
    setModal(true);
    setFixedWidth(300);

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

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_add = buttons->addButton(QStringLiteral("Add"), QDialogButtonBox::AcceptRole);
    m_add->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        const QString endpoint = m_store.read(endpointProvider);
        if (endpoint.isEmpty())
            return;
        const QString method = m_store.read(methodProvider);
        std::optional<std::string> chosenMethod;
        if (!method.isEmpty())
            chosenMethod = method.toStdString();
        if (m_onAdd)
            m_onAdd(endpoint.toStdString(), chosenMethod);
        accept();
    });

    connect(m_endpoint, &QComboBox::activated, this, [this](int index) {
        m_store.set(endpointProvider, m_endpoint->itemData(index).toString());
        m_store.set(methodProvider, QString());
    });
    connect(m_method, &QComboBox::activated, this,
            [this](int index) { m_store.set(methodProvider, m_method->itemData(index).toString()); });

    m_store.watch(this, protocolInfoProvider, [this] {
        fillEndpoints();
        fillMethods();
    });
    m_store.watch(this, endpointProvider, [this] {
        fillMethods();
        m_add->setEnabled(!m_store.read(endpointProvider).isEmpty());
    });
    m_store.watch(this, methodProvider, [this] { fillMethods(); });
    fillEndpoints();
    fillMethods();
    m_add->setEnabled(false);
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
    m_endpoint->setCurrentIndex(std::max(0, m_endpoint->findData(chosen)));
}

void LogSettingsOverrideDialog::fillMethods() {
    const ProtocolInfo info = protocolOf(m_store);
    const std::string endpoint = m_store.read(endpointProvider).toStdString();
    const QString chosen = m_store.read(methodProvider);
    m_method->clear();
    m_method->addItem(QStringLiteral("Any"), QString());
    if (auto it = info.methods.find(endpoint); it != info.methods.end()) {
        for (const auto& method : it->second) {
            const QString name = QString::fromStdString(method);
            m_method->addItem(name, name);
        }
    }
    m_method->setCurrentIndex(std::max(0, m_method->findData(chosen)));
}

} // namespace quorvane::app
