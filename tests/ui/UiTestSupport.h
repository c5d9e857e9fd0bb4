#pragma once

// Helpers of the desktop's widget tests.
#include "ui/common/MessageBox.h"
#include "ui/views/CorvalaView.h"

#include <gtest/gtest.h>

#include <QStringList>

// A test whose message boxes are answered "OK" at once and kept in Messages.
class MessageRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxHook([this](const QString& text) {
            Messages << text;
            return QMessageBox::Ok;
        });
    }
    void TearDown() override { SetMessageBoxHook({}); }
    QStringList Messages;
};

// The sources of a view's rows, in order.
inline QStringList ListSources(CCorvalaView* view) {
    QStringList sources;
    for (int row = 0; row < view->TaskList()->TaskCount(); ++row)
        sources << view->TaskList()->TaskAt(row)->Options().URL();
    return sources;
}
