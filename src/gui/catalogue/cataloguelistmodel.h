#pragma once
// The rows of a catalogue window's file list (lvpi): subfolders and files of one folder.
#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QString>

#include <vector>

struct TCatalogueListLine {
    QString name;      // "文件名"
    QString extension; // "文件扩展名"
    QString folder;    // "文件路径"
    QString size;      // "文件大小"
    int image = 2;     // 0 folder, 2 file
    int data = -1;     // folder lines: the node's position in the tree; files: -1
    QString time;      // "修改时间", shown only for a catalogue that records times
};

class TCatalogueListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TCatalogueListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Clear();
    void Append(std::vector<TCatalogueListLine> lines);
    const TCatalogueListLine& Line(int row) const { return lines_.at(static_cast<size_t>(row)); }
    int Count() const { return static_cast<int>(lines_.size()); }
    QString Text(int row, int column) const;
    void SetImages(QList<QIcon> images) { images_ = std::move(images); }
    // The "修改时间" column, after the four others, for a catalogue that records times.
    void SetShowTimes(bool show);
    bool ShowTimes() const { return showTimes_; }

    // Sorts by `column` in `direction` (+1/-1): texts compared without regard to the case of A-Z,
    // other characters by their bytes in the files' code page. Nothing moves while BusyFlag is set.
    void SortBy(int column, int direction);

private:
    std::vector<TCatalogueListLine> lines_;
    QList<QIcon> images_;
    bool showTimes_ = false;
};
