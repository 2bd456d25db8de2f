#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class ModalOverlay;
class QPushButton;

// The card that announces a newer client: both versions, the change list and the download
// action. It opens as a modal layer inside the window; 稍后再说, Esc and a press beside the card
// close it.
class UpdateDialog : public QWidget
{
    Q_OBJECT

public:
    // Opens the card over the window of `anchor`; it closes when `anchor` goes. An empty
    // `downloadAddress` leaves the 立即更新 action out.
    static UpdateDialog *open(QWidget *anchor, const QString &currentVersion, const QString &latestVersion,
                              const QStringList &changes, const QString &downloadAddress);

    const QString &downloadAddress() const { return m_downloadAddress; }

signals:
    // 立即更新 was pressed; the card has closed.
    void updateRequested(const QString &address);

private:
    UpdateDialog(const QString &currentVersion, const QString &latestVersion, const QStringList &changes,
                 const QString &downloadAddress);
    void dismiss();

    QString m_downloadAddress;
    QPushButton *m_updateNow = nullptr;
    QPointer<ModalOverlay> m_overlay;
};
