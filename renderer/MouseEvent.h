#pragma once

/// Toolkit-independent mouse event handed to view controllers.
/// Positions are device pixels from the top-left corner of the view (y grows downwards).
class MouseEvent
{
public:
    enum MouseButton
    {
        NO_BUTTON = 0, ///< only on the release of another button
        LEFT_BUTTON = 1,
        RIGHT_BUTTON = 2
    };
    /// Views always send type 0; controllers that read it act only on type 0.
    enum Type
    {
        DEFAULT_TYPE = 0
    };

    MouseEvent(int x, int y, MouseButton button, Type type) : m_X(x), m_Y(y), m_Button(button), m_Type(type) {}

    int getPosX() const { return m_X; }
    int getPosY() const { return m_Y; }
    MouseButton getMouseButton() const { return static_cast<MouseButton>(m_Button); }
    Type getType() const { return static_cast<Type>(m_Type); }

private:
    int m_X;
    int m_Y;
    int m_Button;
    int m_Type;
};
