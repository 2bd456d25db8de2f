#pragma once

// The dialog that announces a newer client: both versions, the change list and the download action.

#include <QDialog>
#include <QString>
#include <QStringList>

class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    // An empty `downloadAddress` leaves the 立即更新 action out.
    UpdateDialog(const QString &currentVersion, const QString &latestVersion,
                 const QStringList &changes, const QString &downloadAddress,
                 QWidget *parent = nullptr);

    const QString &downloadAddress() const { return m_downloadAddress; }

signals:
    // 立即更新 was pressed; the dialog has closed.
    void updateRequested(const QString &address);

private:
    QString m_downloadAddress;
};
