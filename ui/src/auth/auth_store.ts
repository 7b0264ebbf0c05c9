// The OAuth 2.0 state of the workbench: the stored tokens as the engine last listed them
// (metadata only), the interactive sign-in in progress, and the token manager's flag.

import { createStore } from "solid-js/store";
import type { OAuth2TokenRecord } from "../gen/commands";

export interface OAuthFlowState {
  running: boolean;
  message: string;
  url: string | null;
}

export interface AuthState {
  oauthTokens: OAuth2TokenRecord[];
  oauthFlow: OAuthFlowState;
  tokenManagerOpen: boolean;
}

export const idleOAuthFlow = (): OAuthFlowState => ({ running: false, message: "", url: null });

export const [authState, setAuthState] = createStore<AuthState>({
  oauthTokens: [],
  oauthFlow: idleOAuthFlow(),
  tokenManagerOpen: false,
});
