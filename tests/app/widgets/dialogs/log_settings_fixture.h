#pragma once

#include "dev_server_fixture.h"

#include "app/business/runtime_settings.h"
#include "app/widgets/dialogs/log_settings.h"

#include <QAbstractItemModel>
#include <QListView>

#include <memory>

namespace quorvane::app::testing {

// The log settings dialog against the development server's settings.
class LogSettingsFixture : public DevServerFixture {
protected:
    // Opens the dialog without blocking and waits until the settings are shown.
    std::unique_ptr<LogSettingsDialog> open() {
        auto dialog = std::make_unique<LogSettingsDialog>(*m_store);
        dialog->show();
        EXPECT_TRUE(waitUntil([&] { return dialog->editor() != nullptr; }));
        m_dialog = dialog.get();
        return dialog;
    }
    // The settings the last dialog opened edits.
    RuntimeSettings& loaded() { return *m_dialog->editedSettings(); }

    LogSettingsDialog* m_dialog = nullptr;

    // The list rows' texts, headings included.
    static QStringList rows(LogSettingsDialog& dialog) {
        QStringList texts;
        auto* model = dialog.overrideList()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, 0).data().toString();
        return texts;
    }
};

} // namespace quorvane::app::testing
