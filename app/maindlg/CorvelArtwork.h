#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn at run time: the logo (hover form and normal form) and the
// window icon.
QPixmap CorvelLogo(bool hover, const QSize& size);
QIcon CorvelIcon();
