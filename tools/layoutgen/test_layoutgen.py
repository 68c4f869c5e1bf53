#!/usr/bin/env python3
"""The generator against layouts it must refuse, and the stored one."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layoutgen  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')

FORM = '''<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>TForm1</class>
 <widget class="TForm1" name="Form1">
  <property name="geometry"><rect><x>0</x><y>0</y><width>10</width><height>20</height></rect></property>
  <widget class="TButton" name="Button1">
   <property name="geometry"><rect><x>1</x><y>2</y><width>3</width><height>4</height></rect></property>
   <property name="text"><string>Caf\u00e9 "x"</string></property>
  </widget>
  <widget class="TListBox" name="ListBox1">%(list)s</widget>
  <widget class="TLabel" name="Label1"/>
 </widget>
 <customwidgets><customwidget><class>TForm1</class><slots><slot>Button1Click()</slot></slots></customwidget></customwidgets>
 <tabstops>%(tabs)s</tabstops>
 <connections>%(connections)s</connections>
</ui>'''

GOOD_CONNECTION = ('<connection><sender>Button1</sender><signal>clicked()</signal>'
                   '<receiver>Form1</receiver><slot>Button1Click()</slot></connection>')


def layout(list_props='', tabs='<tabstop>ListBox1</tabstop><tabstop>Button1</tabstop>',
           connections=GOOD_CONNECTION):
    return FORM % {'list': list_props, 'tabs': tabs, 'connections': connections}


class Generator(unittest.TestCase):
    def generate(self, text):
        with tempfile.NamedTemporaryFile('w', suffix='.ui', delete=False, encoding='utf-8') as f:
            f.write(text)
        try:
            return layoutgen.generate(f.name)
        finally:
            os.unlink(f.name)

    def test_refuses_what_the_stand_ins_cannot_honour(self):
        cases = [
            ('a handler the form does not declare',
             layout(connections=GOOD_CONNECTION.replace('<slot>Button1Click()', '<slot>Other()'))),
            ('a signal other than clicked()',
             layout(connections=GOOD_CONNECTION.replace('clicked()', 'pressed()'))),
            ('a sender that is no button',
             layout(connections=GOOD_CONNECTION.replace('<sender>Button1', '<sender>ListBox1'))),
            ('a receiver other than the form',
             layout(connections=GOOD_CONNECTION.replace('<receiver>Form1', '<receiver>Button1'))),
            ('a tab stop on the label', layout(tabs='<tabstop>Label1</tabstop>')),
            ('a tab stop that does not exist', layout(tabs='<tabstop>Nothing</tabstop>')),
            ('a horizontal scroll bar',
             layout('<property name="horizontalScrollBarPolicy"><enum>Qt::ScrollBarAsNeeded</enum></property>')),
            ('several selections',
             layout('<property name="selectionMode"><enum>QAbstractItemView::MultiSelection</enum></property>')),
            ('a setting without a stand-in',
             layout('<property name="sortingEnabled"><bool>true</bool></property>')),
            ('a class without a stand-in', layout().replace('class="TLabel"', 'class="QLabel"')),
            ('a value of another class',
             layout().replace('name="Form1">', 'name="Form1"><property name="BorderStyle">'
                              '<enum>Qt::bsSingle</enum></property>')),
        ]
        for name, text in cases:
            with self.subTest(name):
                with self.assertRaises(layoutgen.LayoutError):
                    self.generate(text)

    def test_texts_become_escaped_literals(self):
        code = self.generate(layout())
        self.assertIn('form.Button1->SetCaption(u"Caf\\u00E9 \\"x\\"");', code)
        self.assertIn('{u"Button1", u"Button1Click"},', code)
        self.assertIn('form.SetTabOrder({form.ListBox1, form.Button1});', code)

    def test_the_stored_layout_generates(self):
        with open(os.path.join(ROOT, 'resources', 'Unit1.ui'), encoding='utf-8') as f:
            code = self.generate(f.read())
        self.assertIn('vcl::BindClicks(form, TForm1Handlers, TForm1Connections);', code)


if __name__ == '__main__':
    unittest.main()
