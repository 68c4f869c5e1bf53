#!/usr/bin/env python3
"""Turns a stored window layout (Qt Designer's .ui format) into C++ that
builds the form through the toolkit-neutral stand-ins of vcl/: components,
geometry, texts, settings, tab order, and the form's handlers by name with
the layout's connections, which vcl::BindClicks resolves through them.

    layoutgen.py LAYOUT.ui OUTPUT.h

Anything in the layout that the stand-ins cannot honour stops the build,
rather than being dropped without a word."""

import sys
import xml.etree.ElementTree as ET


class LayoutError(Exception):
    pass


def literal(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch in '\\"':
            out.append('\\' + ch)
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code <= 0xFFFF:
            out.append('\\u%04X' % code)
        else:
            out.append('\\U%08X' % code)
    return 'u"' + ''.join(out) + '"'


def rect(prop):
    r = prop.find('rect')
    if r is None:
        raise LayoutError('geometry without a rect')
    return [int(r.findtext(k)) for k in ('x', 'y', 'width', 'height')]


def string(prop):
    s = prop.find('string')
    if s is None:
        raise LayoutError('property %s is not a string' % prop.get('name'))
    return s.text or ''


def flags(prop, owner):
    value = prop.findtext('set') or prop.findtext('enum')
    if value is None:
        raise LayoutError('property %s is neither a set nor an enum' % prop.get('name'))
    names = [v.strip() for v in value.split('|') if v.strip()]
    for name in names:
        if not name.startswith(owner + '::'):
            raise LayoutError('%s is not a value of %s' % (name, owner))
    return ' | '.join(names) if names else '0'


# What the list box always is; the layout may say so but not otherwise.
LIST_BOX_FIXED = {
    'horizontalScrollBarPolicy': 'Qt::ScrollBarAlwaysOff',
    'verticalScrollBarPolicy': 'Qt::ScrollBarAsNeeded',
    'selectionMode': 'QAbstractItemView::SingleSelection',
    'textElideMode': 'Qt::ElideNone',
}

CONTROLS = ('TLabel', 'TListBox', 'TButton')
COMPONENTS = CONTROLS + ('TOpenDialog',)
SIGNALS = {'clicked()': 'OnClick'}


def child_lines(widget):
    cls, name = widget.get('class'), widget.get('name')
    if cls not in COMPONENTS:
        raise LayoutError('%s: no stand-in for class %s' % (name, cls))
    ref = 'form.' + name
    lines = ['%s = new %s(&form);' % (ref, cls), '%s->Name = %s;' % (ref, literal(name))]
    for prop in widget.findall('property'):
        p = prop.get('name')
        if cls in CONTROLS and p == 'geometry':
            lines.append('%s->SetBounds(%d, %d, %d, %d);' % ((ref,) + tuple(rect(prop))))
        elif cls in ('TLabel', 'TButton') and p == 'text':
            lines.append('%s->SetCaption(%s);' % (ref, literal(string(prop))))
        elif cls == 'TListBox' and p == 'ItemHeight':
            lines.append('%s->SetItemHeight(%d);' % (ref, int(prop.findtext('number'))))
        elif cls == 'TListBox' and p in LIST_BOX_FIXED:
            if prop.findtext('enum') != LIST_BOX_FIXED[p]:
                raise LayoutError('%s: the list box is always %s' % (name, LIST_BOX_FIXED[p]))
        elif cls == 'TOpenDialog' and p in ('Filter', 'DefaultExt'):
            lines.append('%s->%s = %s;' % (ref, p, literal(string(prop))))
        elif cls == 'TOpenDialog' and p == 'Options':
            lines.append('%s->Options = %s;' % (ref, flags(prop, 'TOpenDialog')))
        else:
            raise LayoutError('%s: %s has no setting %s here' % (name, cls, p))
    if widget.find('widget') is not None:
        raise LayoutError('%s: controls inside controls are not supported' % name)
    return lines, cls


def generate(path):
    root = ET.parse(path).getroot()
    form_class = root.findtext('class')
    form = root.find('widget')
    if form is None or form.get('class') != form_class:
        raise LayoutError('the top widget is not of class %s' % form_class)
    form_name = form.get('name')

    body = ['form.Name = %s;' % literal(form_name)]
    for prop in form.findall('property'):
        p = prop.get('name')
        if p == 'geometry':
            body.append('form.SetClientSize(%d, %d);' % tuple(rect(prop)[2:]))
        elif p == 'windowTitle':
            body.append('form.SetCaption(%s);' % literal(string(prop)))
        elif p == 'font':
            f = prop.find('font')
            body.append('form.SetFont(%s, %d);' % (literal(f.findtext('family')), int(f.findtext('pointsize'))))
        elif p == 'BorderStyle':
            body.append('form.SetBorderStyle(%s);' % flags(prop, 'TForm'))
        elif p == 'BorderIcons':
            body.append('form.SetBorderIcons(%s);' % flags(prop, 'TForm'))
        else:
            raise LayoutError('%s: the form has no setting %s here' % (form_name, p))

    classes = {}
    for widget in form.findall('widget'):
        lines, cls = child_lines(widget)
        classes[widget.get('name')] = cls
        body.extend(lines)

    tabs = [t.text for t in root.findall('tabstops/tabstop')]
    for t in tabs:
        if classes.get(t) not in ('TListBox', 'TButton'):
            raise LayoutError('tab stop %s is not a control that takes the focus' % t)
    if tabs:
        body.append('form.SetTabOrder({%s});' % ', '.join('form.' + t for t in tabs))

    slots = []
    for cw in root.findall('customwidgets/customwidget'):
        if cw.findtext('class') == form_class:
            slots = [s.text for s in cw.findall('slots/slot')]
    for s in slots:
        if not s.endswith('()') or not s[:-2].isidentifier():
            raise LayoutError('slot %s is not a handler name' % s)
    handlers = [s[:-2] for s in slots]

    connections = []
    for c in root.findall('connections/connection'):
        sender, signal, receiver, slot = (c.findtext(k) for k in ('sender', 'signal', 'receiver', 'slot'))
        if classes.get(sender) != 'TButton' or SIGNALS.get(signal) != 'OnClick':
            raise LayoutError('connection from %s %s: only a button\'s clicked() binds' % (sender, signal))
        if receiver != form_name or slot[:-2] not in handlers:
            raise LayoutError('connection to %s %s: not a handler of the form' % (receiver, slot))
        connections.append((sender, slot[:-2]))

    out = ['// Made by tools/layoutgen/layoutgen.py from %s at build time.' % path.replace('\\', '/').split('/')[-1],
           '#pragma once', '',
           '#include "vcl/Dialogs.h"', '#include "vcl/Forms.h"', '#include "vcl/Layout.h"',
           '#include "vcl/StdCtrls.h"', '',
           'namespace layout {', '',
           'inline const vcl::THandler<%s> %sHandlers[] = {' % (form_class, form_class)]
    out += ['    {%s, &%s::%s},' % (literal(h), form_class, h) for h in handlers]
    out += ['};', '',
            'inline constexpr vcl::TConnection %sConnections[] = {' % form_class]
    out += ['    {%s, %s},' % (literal(s), literal(h)) for s, h in connections]
    out += ['};', '',
            'inline void Load(%s& form)' % form_class, '{']
    out += ['    ' + line for line in body]
    out += ['    vcl::BindClicks(form, %sHandlers, %sConnections);' % (form_class, form_class), '}', '',
            '}  // namespace layout', '']
    return '\n'.join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write('usage: layoutgen.py LAYOUT.ui OUTPUT.h\n')
        return 2
    try:
        text = generate(argv[1])
    except (LayoutError, ET.ParseError, ValueError, TypeError, AttributeError) as e:
        sys.stderr.write('%s: %s\n' % (argv[1], e))
        return 1
    try:
        with open(argv[2], encoding='ascii') as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(argv[2], 'w', encoding='ascii', newline='\n') as f:
        f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
