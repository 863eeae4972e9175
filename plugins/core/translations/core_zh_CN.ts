<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>CoreWindow</name>
    <message>
        <location filename="../corewindow.cpp" line="27"/>
        <source>Open documents</source>
        <translation>打开的文档</translation>
    </message>
    <message>
        <location filename="../corewindow.cpp" line="40"/>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <location filename="../corewindow.cpp" line="42"/>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <location filename="../corewindow.cpp" line="45"/>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
</context>
</TS>
