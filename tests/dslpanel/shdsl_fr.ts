<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>QtMainFrameRight</name>
    <message>
        <source>Retrain</source>
        <translation>Réentraîner</translation>
    </message>
</context>
</TS>
