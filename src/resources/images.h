#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The pictures live in the velmora_resources library under ":/images/".
//
// velmoraIcon("buttons/ok") builds an icon from ":/images/buttons/ok.png" and, when
// ":/images/buttons/ok_disabled.png" exists, uses that as the disabled pixmap, so a
// disabled button shows our own greyed picture instead of one Qt derives. A name that
// has no picture gives a null icon: the control then simply shows no picture.
// Needs a QGuiApplication (it makes pixmaps).
QIcon velmoraIcon(const QString &name);

// The picture at path (":/images/about.png"), read by the reader of the format
// that its name ends in; null when there is none or it cannot be read.
QPixmap velmoraPixmap(const QString &path);
