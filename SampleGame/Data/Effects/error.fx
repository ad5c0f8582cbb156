// Stands in for an effect that failed to load: loud magenta, whatever the
// material's textures, so the fault shows in the game.
texture tex0;

technique Error
{
    pass P0
    {
        Lighting = false;
        TextureFactor = 0xFFFF00FF;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = TFactor;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = TFactor;
        ColorOp[1] = Disable;
    }
}
