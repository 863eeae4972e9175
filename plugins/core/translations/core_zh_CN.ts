<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CoreWindow</name>
    <message>
        <location filename="../corewindow.cpp" line="10"/>
        <source>Open documents</source>
        <translation>打开的文档</translation>
    </message>
    <message>
        <location filename="../corewindow.cpp" line="22"/>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
</context>
</TS>
