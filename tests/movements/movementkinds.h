#pragma once
// The stock-in and the sales windows side by side, for the tests of what
// their shared list and editor do alike: one row per window.
#include "movementtesting.h"

#include "c_sell.h"
#include "c_selledit.h"
#include "c_stock.h"
#include "c_stockedit.h"
#include "datasource.h"
#include "dbgrid.h"
#include "msgseam.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <functional>

namespace mt {

// What the tests need to know of one pair of list and editor.
struct Kind {
    Book book;
    std::function<QDialog *()> list;
    std::function<QDialog *(QWidget *parent)> editor;
    vm::TableDataset *vm::Tdm::*records;
    vm::TableDataset *vm::Tdm::*parties;
    QString datasetName;
    QString caption;
    QStringList buttons; // TButton1..3
    QStringList titles;  // grid columns
    QString editorCaption;
    bool namesEnabled; // DBEdit1..5
    QString partyMessage;
    QString question; // deletion question before the key
};

inline const Kind &kind(const QString &name)
{
    static const QHash<QString, Kind> all = {
        {QStringLiteral("stock"),
         {receipts(),
          [] { return new Tcfrm_stock(); },
          [](QWidget *parent) { return new Tcfrm_stockedit(parent); },
          &vm::Tdm::ADO_stock,
          &vm::Tdm::ADO_provider,
          QStringLiteral("ADO_stock"),
          QStringLiteral("商品入库"),
          {"新入库", "编辑入库信息", "删除入库信息"},
          {"编号", "供货商编号", "供货商名称", "仓库编号", "仓库名称", "商品编号", "商品名称", "商品规格", "商品计量单位", "商品数量",
           "商品单价", "付款总额", "入库时间"},
          QStringLiteral("入库商品信息管理"),
          false,
          QStringLiteral("供货商编号不能为空,请重新录入！"),
          QStringLiteral("是否要删除入库信息< ")}},
        {QStringLiteral("sell"),
         {sales(),
          [] { return new Tcfrm_sell(); },
          [](QWidget *parent) { return new Tcfrm_selledit(parent); },
          &vm::Tdm::ADO_sell,
          &vm::Tdm::ADO_customer,
          QStringLiteral("ADO_sell"),
          QStringLiteral("商品销售"),
          {"新出库", "编辑出库信息", "删除出库信息"},
          {"编号", "客户编号", "客户名称", "仓库编号", "仓库名称", "商品编号", "商品名称", "商品规格", "商品计量单位", "商品数量",
           "商品单价", "总付款", "销售日期"},
          QStringLiteral("商品销售"),
          true,
          QStringLiteral("客户编号不能为空,请重新录入！"),
          QStringLiteral("是否要删除出库信息< ")}},
    };
    return all.find(name).value();
}

inline const QStringList kinds{"stock", "sell"};

inline QByteArray rowName(const QString &kind, const QString &name) { return (kind + QStringLiteral(": ") + name).toUtf8(); }

struct List : ListWindow<QDialog> {
    explicit List(const Kind &k) : ListWindow<QDialog>(k.list()) {}
};

// Shown and made the active window, so that keys go where an operator's go.
inline void showActive(QWidget *w)
{
    w->show();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

inline QWidget *focused() { return QApplication::focusWidget(); }

} // namespace mt
